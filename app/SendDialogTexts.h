#pragma once
// What the send dialog's button and questions say while the mail dispatch runs;
// both window skins (Qt, Win32) show the same words.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvant::app {

inline constexpr std::u16string_view kSendButtonCaption = u"Enviar E-mail";
// Another send holds the history: this one waits.
inline constexpr std::u16string_view kWaitingCaption = u"Aguardando outro envio...";

// 0 to 100; 0 of an unknown total.
int SendPercent(std::uint64_t written, std::uint64_t total);

// "Enviando... 42%", or "Parte 2/3: 42%" for a volume of a split archive (parts > 0).
std::u16string SendProgressCaption(int part, int parts, int percent);

// The yes/no question for a month that is incomplete or empty.
std::u16string CaveatQuestion(std::u16string_view caveat);

} // namespace orvant::app
