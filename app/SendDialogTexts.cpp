/*
 * Number formatting and text building for the send dialog's button caption and its yes/no
 * question.
 */
#include "app/SendDialogTexts.h"

#include <algorithm>

namespace orvant::app {

namespace {
std::u16string Decimal(int n)
{
    const std::string digits = std::to_string(n);
    return {digits.begin(), digits.end()};
}
} // namespace

int SendPercent(std::uint64_t written, std::uint64_t total)
{
    // Clamped to 100, so 50 of 200 gives 25 and 300 of 200 gives 100; a total of 0 gives 0 instead
    // of dividing by zero.
    return total ? static_cast<int>(std::min<std::uint64_t>(100, written * 100 / total)) : 0;
}

std::u16string SendProgressCaption(int part, int parts, int percent)
{
    if (parts > 0)
        return u"Parte " + Decimal(part) + u"/" + Decimal(parts) + u": " + Decimal(percent) + u"%";
    return u"Enviando... " + Decimal(percent) + u"%";
}

std::u16string CaveatQuestion(std::u16string_view caveat)
{
    return std::u16string(caveat) + u"\n\nEnviar assim mesmo?";
}

} // namespace orvant::app
