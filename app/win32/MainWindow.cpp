/*
 * The native main window of the extraction. Its controls are built on Form with the shared Fonts.
 * FormCreate fills the year list from the clock. Btn_ExtrairClick turns typed text into list
 * entries and runs ExtractMonth at most once per program start unless the run is refused. During
 * the run, the run calls back SetExtractButton, the progress setters, ShowMessage, ShowMonthReport
 * and OpenSendDialog. ShowMonthReport stores the note and summary that OpenSendDialog then hands
 * to each new send dialog, and FDialogs owns every dialog opened.
 */
#include "app/win32/MainWindow.h"

#include "app/DefaultPeriod.h"
#include "app/MonthExtraction.h"
#include "app/PeriodSelection.h"
#include "app/TerminalConfig.h"
#include "platform/Utf.h"

#include <exception>

namespace orvant::win32 {

using platform::win32::TBackground;
using platform::win32::TFrameKind;

// Members are built in declaration order. Form's font comes from Fonts, so Fonts must be declared
// before Form, and each control must be declared after Form.
TForm_Extrair::TForm_Extrair(const platform::TDeploymentConfig& deployment, const platform::IClock& clock,
                             std::u16string applicationTitle)
    : Form(u"Orvant - Extrair XML", TFrameKind::fkSizeable, {334, 221}, TBackground::bgButtonFace, Fonts.Tahoma11),
      Lbl_Ano(Form, {8, 24, 148, 25}, Fonts.SegoeUIBold19, u"Selecione o Ano:"),
      lbl_Mes(Form, {8, 64, 147, 25}, Fonts.SegoeUIBold19, u"Selecione o Mês:"),
      Cb_Ano(Form, {162, 25, 159, 28}, Fonts.SegoeUIBold15),
      Cb_Mes(Form, {161, 65, 160, 28}, Fonts.SegoeUIBold15),
      Btn_Extrair(Form, {8, 120, 148, 41}, Fonts.SegoeUIBold15, u"Extrair XML"),
      ProgressBar1(Form, {8, 176, 313, 25}, Fonts.Tahoma11),
      Btn_Enviar(Form, {176, 120, 145, 41}, Fonts.SegoeUIBold15, u"Enviar XML"),
      Lbl_Resumo(Form, {8, 203, 318, 16}, Fonts.Tahoma10, u"", true),
      FDeployment(deployment), FApplicationTitle(std::move(applicationTitle)),
      FProcessRunner(std::make_unique<platform::TSpawnProcessRunner>(deployment.ArchiverTimeLimit))
{
    // The summary strip stays hidden until ShowMonthReport fills it.
    Lbl_Resumo.SetVisible(false);
    for (auto name : app::kMonthNames)
        Cb_Mes.Add(name);
    // Leaving a list turns typed text that names an entry into a selection, so that SelectedText
    // can read it.
    Cb_Ano.OnLeave = [this] { SelectTypedEntry(Cb_Ano); };
    Cb_Mes.OnLeave = [this] { SelectTypedEntry(Cb_Mes); };
    Btn_Extrair.OnClick = [this] { Btn_ExtrairClick(); };
    Btn_Enviar.OnClick = [this] { Btn_EnviarClick(); };
    // Closing this form ends RunMessageLoop, so main returns.
    Form.EndsMessageLoop();
    FormCreate(clock);
}

TForm_Extrair::~TForm_Extrair() = default;

void TForm_Extrair::FormCreate(const platform::IClock& clock)
{
    const app::TDefaultPeriod period = app::DefaultPeriod(clock.Now());
    // The list is cleared first so that YearIndex counts only the entries DefaultPeriod gives.
    Cb_Ano.Clear();
    for (const auto& year : period.YearEntries)
        Cb_Ano.Add(year);
    Cb_Ano.Select(period.YearIndex);
    Cb_Mes.Select(period.MonthIndex);
}

std::u16string TForm_Extrair::SelectedText(const platform::win32::TEditableList& list)
{
    const int index = list.SelectedIndex();
    // -1 means nothing is selected, for example after typing, and gives an empty string.
    return index >= 0 ? list.Item(index) : std::u16string();
}

std::vector<std::u16string> TForm_Extrair::YearEntries() const
{
    std::vector<std::u16string> years;
    for (int i = 0; i < Cb_Ano.Count(); ++i)
        years.push_back(Cb_Ano.Item(i));
    return years;
}

bool TForm_Extrair::SelectTypedEntry(platform::win32::TEditableList& list)
{
    if (list.SelectedIndex() >= 0)
        return true;
    const std::u16string typed = list.EditText();
    // The lists are told apart by address. A month is matched against the fixed names, and a year
    // against the entries the list holds now.
    const int index = &list == &Cb_Mes ? app::MonthIndexOf(typed) : app::YearIndexOf(typed, YearEntries());
    if (index < 0)
        return false;
    list.Select(index); // the edit field then shows the entry's own text
    return true;
}

Tform_enviar& TForm_Extrair::CreateSendDialog(std::u16string_view attachmentPath)
{
    // Owned by this window; a new one leaves the earlier dialogs open.
    FDialogs.push_back(std::make_unique<Tform_enviar>(Form, Fonts, *this, FDeployment, FApplicationTitle));
    // The dialog lives on the heap under its unique_ptr, so this reference stays valid when
    // FDialogs grows.
    Tform_enviar& dialog = *FDialogs.back();
    dialog.edit_anexo.SetText(attachmentPath);
    dialog.edit_anexo.ShowStart();
    return dialog;
}

// Opened with no attachment and no report note.
void TForm_Extrair::Btn_EnviarClick() { CreateSendDialog(u"").Form.Show(); }

void TForm_Extrair::Btn_ExtrairClick()
{
    if (FRunDone)
        return; // one run per start of the program
    // Typed text that names no entry is refused before any file is touched.
    if (!SelectTypedEntry(Cb_Ano)) {
        ShowModalMessage(app::YearRefusal(Cb_Ano.EditText(), YearEntries()) + std::u16string(app::kNothingExtracted));
        return;
    }
    if (!SelectTypedEntry(Cb_Mes)) {
        ShowModalMessage(app::MonthRefusal(Cb_Mes.EditText()) + std::u16string(app::kNothingExtracted));
        return;
    }
    // Set before the run, so a click that arrives from inside one of the run's message boxes
    // returns at once.
    FRunDone = true;
    try {
        const app::TExtractionSummary summary =
            app::ExtractMonth(*this, FDeployment, *FProcessRunner, SelectedText(Cb_Ano), SelectedText(Cb_Mes));
        if (summary.Refused) {
            // Nothing was extracted (another run holds the month, say): the user may try again.
            FRunDone = false;
            // Enables the button again with its original caption.
            SetExtractButton(true, u"Extrair XML");
        }
    } catch (const std::exception& e) {
        // Nothing may escape a click; the button stays disabled as after any run.
        ShowModalMessage(platform::Utf8ToUtf16(e.what()));
    }
}

void TForm_Extrair::ShowModalMessage(std::u16string_view text)
{
    // The test seam replaces the message box when it is set.
    if (OnShowMessage)
        OnShowMessage(std::u16string(text));
    else
        platform::win32::ShowMessageBox(&Form, FApplicationTitle, text);
}

void TForm_Extrair::SetExtractButton(bool enabled, std::u16string_view caption)
{
    Btn_Extrair.SetEnabled(enabled);
    Btn_Extrair.SetText(caption);
    Btn_Extrair.Repaint();
}

void TForm_Extrair::SetProgressRange(int maximum)
{
    ProgressBar1.SetRange(maximum);
    // Reset so that the first position that fills at least one pixel repaints the bar.
    FPaintedFill = 0;
    ProgressBar1.Repaint();
}

void TForm_Extrair::SetProgressPosition(int position)
{
    ProgressBar1.SetPosition(position);
    // The run holds the GUI thread, so the bar is painted right here; only when
    // its filled width changes, so a pass of thousands of files stays cheap.
    const int maximum = ProgressBar1.Maximum();
    const int width = ProgressBar1.Geometry().Width;
    // Uses long long so that position times width cannot overflow int. For example, with a maximum
    // of 5000 and a width of 313, positions 0 to 15 give a fill of 0, and position 16 gives 5008 /
    // 5000 = 1, which repaints.
    const int fill = maximum > 0 ? static_cast<int>(static_cast<long long>(ProgressBar1.Position()) * width / maximum)
                                 : 0;
    if (fill != FPaintedFill) {
        FPaintedFill = fill;
        ProgressBar1.Repaint();
    }
}

void TForm_Extrair::ShowMessage(std::u16string_view text) { ShowModalMessage(text); }

void TForm_Extrair::OpenSendDialog(std::u16string_view attachmentPath)
{
    Tform_enviar& dialog = CreateSendDialog(attachmentPath);
    // Takes the note and summary from the last ShowMonthReport, set before the dialog is shown.
    dialog.SetMonthReportNote(FMonthReportNote, FMonthReportSummary);
    dialog.Form.Show();
}

void TForm_Extrair::ShowMonthReport(const app::TMonthReport& report, std::u16string_view summaryPath)
{
    const std::size_t problems = report.Problems.size();
    // Only a report with problems opens a box; the summary strip is shown for every report.
    if (problems)
        ShowMessage(app::MonthReportMessage(report, summaryPath));
    const std::u16string text = report.Summary();
    Lbl_Resumo.SetText(text);
    Lbl_Resumo.SetTip(text);
    Lbl_Resumo.SetVisible(true);
    Lbl_Resumo.Repaint();
    // Kept for OpenSendDialog, which gives them to the send dialog opened after the run.
    FMonthReportNote = app::MonthReportNote(problems);
    FMonthReportSummary = text;
}

} // namespace orvant::win32
