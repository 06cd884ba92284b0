/*
 * Builds a fake store on disk for tests, with a local drive root and a UNC root whose paths are
 * handed out as UTF-8 roots. It writes an INI config under the drive, NFC-e invoice and
 * cancellation XML files in per-computer source folders under the UNC root, and gives staging
 * folder paths under the drive. A recording process runner logs each program run and returns a
 * scripted or successful result.
 */
#include "support/StoreFixture.h"

#include "support/NfceDocuments.h"

#include <fstream>
#include <stdexcept>

namespace orvant::test {

namespace {
// Parent folders are created first so any nested path can be written; binary mode keeps "\r\n"
// line ends as given, and a failed flush throws instead of leaving a silent short file.
void WriteAt(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}
} // namespace

platform::TWinPathRoots TStoreFixture::Roots() const
{
    return {platform::Utf8OfNativePath(FDriveC), platform::Utf8OfNativePath(FUnc)};
}

std::filesystem::path TStoreFixture::WriteOnDriveC(const std::string& relative, const std::string& content) const
{
    const std::filesystem::path path = FDriveC / relative;
    WriteAt(path, content);
    return path;
}

void TStoreFixture::WriteConfig(const std::vector<std::string>& pdvLines) const
{
    // The config holds only the PDV section, with every given line appended as is and ended by
    // CRLF.
    std::string text = "[PDV]\r\n";
    for (const auto& line : pdvLines)
        text += line + "\r\n";
    WriteOnDriveC("Kelmora/Server/Orvant.ini", text);
}

std::filesystem::path TStoreFixture::SourceFolder(const std::string& computer, const std::string& kind,
                                                  const std::string& yearMonth) const
{
    return FUnc / computer / "Kelmora/PDV/NFCE" / kind / yearMonth;
}

std::vector<std::string> TStoreFixture::AddInvoices(const std::string& computer, const std::string& kind,
                                                    const std::string& yearMonth, int count,
                                                    const std::string& extension) const
{
    std::vector<std::string> names;
    const auto folder = SourceFolder(computer, kind, yearMonth);
    std::filesystem::create_directories(folder);
    // Invoices 1..count of the computer's series (CAIXA02: series 2), each
    // cancellation of the invoice with its number: a sound month.
    const auto digits = computer.find_last_not_of("0123456789");
    // If the computer name is all digits, the whole name becomes the suffix; with no trailing
    // digits the suffix is empty and the series falls back to 1 below.
    const std::string suffix = digits == std::string::npos ? computer : computer.substr(digits + 1);
    TNfceInvoice invoice;
    invoice.YearMonth = yearMonth;
    invoice.Series = suffix.empty() ? 1 : std::stoi(suffix);
    const bool cancelled = kind == "Canceladas";
    for (int i = 1; i <= count; ++i) {
        invoice.Number = i;
        invoice.Code = i;
        const std::string key = invoice.Key();
        // Only file names are returned, not full paths; cancellations get the event suffix and
        // hold the cancellation XML for the same key.
        const std::string name = key + (cancelled ? "-procEventoNFe." : "-procNFe.") + extension;
        WriteAt(folder / name, cancelled ? CancellationXml(key) : invoice.Xml());
        names.push_back(name);
    }
    return names;
}

std::filesystem::path TStoreFixture::Staging(const std::string& year, const std::string& month,
                                             const std::string& terminal, const std::string& kind) const
{
    return FDriveC / "Kelmora/Orvant/Arquivos" / year / month / terminal / kind;
}

platform::TProcessResult TRecordingProcessRunner::Run(const std::string& program, const std::vector<std::string>& args)
{
    // The call is stored before the handler runs, so the handler receives the recorded entry, and
    // an absent handler yields a started, exited run with exit code 0.
    Calls.push_back({program, args});
    if (Handler)
        return Handler(Calls.back());
    platform::TProcessResult ok;
    ok.Started = true;
    ok.Exited = true;
    ok.ExitCode = 0;
    return ok;
}

} // namespace orvant::test
