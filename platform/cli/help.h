// Help, usage and version texts. Commands are described by templates in the
// layout users of the Kubernetes tools know; a program may replace them or
// extend them through the template renderer (template_renderer.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::cli {

class Command;

extern const std::string_view kDefaultUsageTemplate;
extern const std::string_view kDefaultHelpTemplate;
extern const std::string_view kDefaultVersionTemplate;

// Renders text with cmd as data through the installed renderer. Without a
// renderer the three built-in templates are laid out directly, so a program
// that keeps them needs no template engine; other texts then fail.
core::Status RenderTemplate(std::string_view text, Command& cmd, std::string& out);

// The texts that the built-in templates produce.
std::string DefaultUsageText(Command& cmd);
core::Result<std::string> DefaultHelpText(Command& cmd);
std::string DefaultVersionText(const Command& cmd);

// Template helpers users know: pad s on the right to width characters, and
// cut trailing white space.
std::string Rpad(std::string_view s, int width);
std::string TrimTrailingWhitespaces(std::string_view s);

}  // namespace platform::cli
