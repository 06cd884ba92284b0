#pragma once
// What "Extrair XML" does once the year and the month name entries of their lists:
// the extraction run with its archive step, the archive's check against the
// manifest, the send history and the month's report, shown through the window.
// Both window skins (Qt, Win32) call it, so the run is put together in one place.

#include "app/ExtractionRun.h"
#include "platform/DeploymentConfig.h"
#include "platform/Process.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace orvant::app {

TExtractionSummary ExtractMonth(IExtractionView& view, const platform::TDeploymentConfig& deployment,
                                platform::IProcessRunner& processRunner, std::u16string_view year,
                                std::u16string_view month);

// Appended to a refusal of a typed year or month: the files were not touched.
inline constexpr std::u16string_view kNothingExtracted = u" Nada foi extraído.";

// The send dialog's line under its button for a month the run checked.
std::u16string MonthReportNote(std::size_t problems);

} // namespace orvant::app
