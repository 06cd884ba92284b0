// orvant-screenshot.exe OUT.bmp [--extract [REPORT.bmp]]: the Windows windows as the
// README shows them. Shows the main window at 0,0 as the program does, presses
// "Enviar XML" (or, with --extract, "Extrair XML" on the store of the deployment
// file, answering its message boxes and printing their texts), and saves the screen
// area holding the windows. With REPORT.bmp the box of the month's report is saved
// too, over the main window. Run under Wine with an X display (scripts/screenshot).
#include "app/win32/MainWindow.h"
#include "platform/Clock.h"
#include "platform/DeploymentConfig.h"
#include "platform/NativeWindow.h"
#include "platform/ProgramConsole.h"
#include "platform/Utf.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace orvant;
using platform::win32::TRect;

namespace {

void PumpFor(std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        platform::win32::ProcessPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// From the screen's corner to beyond both frames, with a margin for the shadow.
TRect Around(const TRect& a, const TRect& b)
{
    return {0, 0, std::max(a.Left + a.Width, b.Left + b.Width) + 16, std::max(a.Top + a.Height, b.Top + b.Height) + 16};
}

} // namespace

int main(int argc, char** argv)
{
    platform::UseUtf8Console();
    const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
    if (args.empty()) {
        std::fprintf(stderr, "usage: orvant-screenshot OUT.bmp [--extract [REPORT.bmp]]\n");
        return 2;
    }
    const bool extract = args.size() > 1 && args[1] == "--extract";
    const std::u16string reportOut = extract && args.size() > 2 ? platform::Utf8ToUtf16(args[2]) : u"";
    bool reportSaved = reportOut.empty();

    const platform::TSystemClock clock;
    win32::TForm_Extrair window(platform::LoadDeploymentConfig(), clock, u"Orvant");
    window.Form.MoveFrameTo(0, 0);
    window.Form.Show();
    platform::win32::AnswerMessageBoxes(400, [&](const std::u16string& text, const TRect& box) {
        std::printf("Orvant: %s\n", platform::Utf16ToUtf8(text).c_str());
        if (!reportSaved && text.rfind(u"M\u00eas conferido", 0) == 0)
            reportSaved = platform::win32::SaveScreenArea(Around(window.Form.FrameRect(), box), reportOut);
    });
    PumpFor(std::chrono::milliseconds(500));
    (extract ? window.Btn_Extrair : window.Btn_Enviar).Click();
    PumpFor(std::chrono::milliseconds(800));
    if (!window.form_enviar())
        return 1;
    const bool saved = platform::win32::SaveScreenArea(
        Around(window.Form.FrameRect(), window.form_enviar()->Form.FrameRect()), platform::Utf8ToUtf16(args[0]));
    return saved && reportSaved ? 0 : 1;
}
