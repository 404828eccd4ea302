#include "vyMessage.h"

#include <utility>

namespace vy {
namespace {

MessageHandler& InstalledHandler()
{
    static MessageHandler handler;
    return handler;
}

}  // namespace

MessageHandler SetMessageHandler(MessageHandler handler)
{
    // swap never throws, so nothing can escape here.
    InstalledHandler().swap(handler);
    return handler;
}

void ShowMessage(std::string_view caption, std::string_view text, MessageIcon icon) noexcept
{
    try {
        // Call a copy: the handler may replace itself while it runs.
        const MessageHandler handler = InstalledHandler();
        if (!handler) return;
        handler(std::string(caption), std::string(text), icon);
    } catch (...) {
        // A failing handler must not take the caller down with it.
    }
}

}  // namespace vy
