#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "VyPlatformExport.h"

// Message sink for the message boxes that libraries raise. The default handler
// does nothing; tests install a recorder and the operator's program installs
// one that shows a dialog. One handler serves the whole process: any thread
// may show a message while another installs a handler, and the handler runs
// on the thread that shows the message.

namespace vy {

enum class MessageIcon { None, Warning };

// caption and text are UTF-8.
using MessageHandler =
    std::function<void(const std::string& caption, const std::string& text, MessageIcon icon)>;

// Installs `handler` and returns the previously installed one. An empty
// handler restores the default, which does nothing.
VYPLATFORM_API MessageHandler SetMessageHandler(MessageHandler handler);

// Passes the message to the installed handler. Anything the handler throws is
// swallowed here.
VYPLATFORM_API void ShowMessage(std::string_view caption, std::string_view text,
                                MessageIcon icon) noexcept;

}  // namespace vy
