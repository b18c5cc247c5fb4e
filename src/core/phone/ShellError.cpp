#include "core/phone/ShellError.h"

#include <array>

namespace ombrel {

namespace {

// One row per ShellOp, in the enum's order.
constexpr std::array<const char*, 8> opNames = {
    "SHCreateItemFromParsingName",
    "SHCreateItemFromIDList",
    "SHGetIDListFromObject",
    "GetDisplayName",
    "BindToHandler(EnumItems)",
    "BindToHandler(Stream)",
    "IStream::Stat",
    "IStream::Read",
};

QString errorText(ShellOp op, HResult code) {
    return QString::fromLatin1(shellOpName(op)) + QStringLiteral(" failed: 0x") +
           QString::number(std::uint32_t(code), 16);
}

} // namespace

const char* shellOpName(ShellOp op) {
    return opNames.at(std::size_t(op));
}

ShellError::ShellError(ShellOp op, HResult code) : OmbrelError(errorText(op, code)), _code(code) {}

void detail::check(HResult hr, ShellOp op) {
    if (hr < 0) throw ShellError(op, hr);
}

} // namespace ombrel
