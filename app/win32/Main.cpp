// Orvant.exe: collects the month's NFC-e invoice files of the store's checkout
// terminals, packs them with 7-Zip and mails the archive, in two native windows.
// No arguments: the mail server and the archiver come from the deployment file.
#include "app/AppTitle.h"
#include "app/win32/MainWindow.h"
#include "platform/Clock.h"
#include "platform/DeploymentConfig.h"
#include "platform/FileModes.h"
#include "platform/NativeWindow.h"
#include "platform/Utf.h"

#include <exception>

using namespace orvant;

int main()
{
    platform::RestrictCreatedFileModes();
    const std::u16string title = app::ApplicationTitle(platform::win32::ProgramFile());
    try {
        const platform::TDeploymentConfig deployment = platform::LoadDeploymentConfig();
        if (!deployment.Problems.empty()) {
            std::u16string text;
            for (const auto& problem : deployment.Problems)
                text += problem + u'\n';
            platform::win32::ShowMessageBox(nullptr, title,
                                            text + u"Corrija o arquivo de implantação e abra o programa de novo.");
            return 1;
        }
        const platform::TSystemClock clock;
        win32::TForm_Extrair Form_Extrair(deployment, clock, title);
        Form_Extrair.Form.MoveFrameTo(0, 0);
        Form_Extrair.Form.Show();
        if (const auto warning =
                platform::WorldReadablePasswordWarning(deployment.SourcePath, !deployment.Password.empty()))
            platform::win32::ShowMessageBox(&Form_Extrair.Form, title, platform::Utf8ToUtf16(*warning));
        return platform::win32::RunMessageLoop();
    } catch (const std::exception& e) {
        platform::win32::ShowMessageBox(nullptr, title, platform::Utf8ToUtf16(e.what()));
        return 1;
    }
}
