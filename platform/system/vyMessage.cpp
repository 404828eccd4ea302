#include "vyMessage.h"

#include <mutex>
#include <utility>

namespace vy {
namespace {

// One handler for the process; the lock lets threads show messages while
// another replaces it.
std::mutex g_handlerLock;

MessageHandler& InstalledHandler()
{
    static MessageHandler handler;
    return handler;
}

}  // namespace

MessageHandler SetMessageHandler(MessageHandler handler)
{
    // swap never throws, so nothing can escape here.
    const std::lock_guard<std::mutex> lock(g_handlerLock);
    InstalledHandler().swap(handler);
    return handler;
}

void ShowMessage(std::string_view caption, std::string_view text, MessageIcon icon) noexcept
{
    try {
        // Call a copy, outside the lock: the handler may replace itself
        // while it runs.
        MessageHandler handler;
        {
            const std::lock_guard<std::mutex> lock(g_handlerLock);
            handler = InstalledHandler();
        }
        if (!handler) return;
        handler(std::string(caption), std::string(text), icon);
    } catch (...) {
        // A failing handler must not take the caller down with it.
    }
}

}  // namespace vy
