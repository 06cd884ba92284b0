/*
 * Runs one month's extraction and words the send dialog's line for its check. ExtractMonth builds
 * a file system over the deployment's roots and shares it with the archive step, the run and the
 * archive check. The check also uses the step's archiver. The run is given the check, the send
 * history and the store list before Execute runs for the chosen year and month.
 */
#include "app/MonthExtraction.h"

#include "app/ArchiveCheck.h"
#include "app/ArchiveStep.h"
#include "app/SendHistory.h"
#include "platform/WinFileSystem.h"

namespace orvant::app {

TExtractionSummary ExtractMonth(IExtractionView& view, const platform::TDeploymentConfig& deployment,
                                platform::IProcessRunner& processRunner, std::u16string_view year,
                                std::u16string_view month)
{
    const platform::TWinFileSystem fileSystem(deployment.Roots);
    TArchiveStep archiveStep(fileSystem, processRunner);
    TExtractionRun run(view, fileSystem, archiveStep);
    TArchiveCheck check(fileSystem, processRunner, archiveStep.Archiver());
    const TSendHistory history = TSendHistory::ForDeployment(deployment.Roots);
    // The check and the history are locals of this function, so they live only until Execute
    // returns.
    run.SetArchiveCheck(check, &history);
    run.SetMonthReport(deployment.StoreCnpjs);
    return run.Execute(year, month);
}

std::u16string MonthReportNote(std::size_t problems)
{
    if (problems == 0)
        return u"Conferência: nenhum problema";
    std::string count = std::to_string(problems);
    // One problem gives "Conferência: 1 problema" and 3 give "Conferência: 3 problemas"; the ASCII
    // digits are widened one char at a time.
    return u"Conferência: " + std::u16string(count.begin(), count.end()) + (problems == 1 ? u" problema" : u" problemas");
}

} // namespace orvant::app
