// The native Windows windows under Wine, driven as a user drives them: keys typed
// into the lists' fields, buttons clicked, close requests from the frame; sizes,
// fonts, styles and the tab order read back from the controls. The store lives on
// the prefix's drive C: and its UNC folder, the archiver is the Windows 7-Zip and
// the mail goes to the Linux-side test server.

#include "app/win32/MainWindow.h"

#include "app/MonthManifest.h"
#include "app/WindowPlacement.h"
#include "support/DispatchAccount.h"
#include "platform/Utf.h"
#include "support/StoreFixture.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace orvant::win32;
using orvant::platform::LocalDate;
using orvant::platform::TFixedClock;
using orvant::platform::win32::TControl;
using orvant::platform::win32::TFontSpec;
using orvant::platform::win32::TRect;

namespace {

HWND Hwnd(void* handle) { return static_cast<HWND>(handle); }

// The prefix's drive C: and UNC folder; whatever a test leaves there goes with it.
class TPrefixStore : public orvant::test::TStoreFixture {
public:
    TPrefixStore() : TStoreFixture("C:/", UncFolder())
    {
        if (std::filesystem::exists("C:/Kelmora"))
            throw std::runtime_error("C:\\Kelmora exists already: another test is using this Wine prefix");
        std::filesystem::create_directories("C:/Kelmora/Server");
        std::filesystem::copy_file(ORVANT_WIN_7ZZ, "C:/Kelmora/Server/7z.exe");
    }
    ~TPrefixStore()
    {
        std::error_code ignored;
        std::filesystem::remove_all("C:/Kelmora", ignored);
        std::filesystem::remove_all(UncFolder() / "CAIXA01", ignored);
    }

    static std::filesystem::path UncFolder()
    {
        const char* prefix = std::getenv("WINEPREFIX");
        if (!prefix)
            throw std::runtime_error("no WINEPREFIX: run the Windows tests through scripts/test-windows");
        return std::filesystem::path("Z:" + std::string(prefix)) / "dosdevices/unc";
    }
};

struct TWindowUnderTest {
    explicit TWindowUnderTest(const orvant::platform::TLocalDateTime& today = LocalDate(2026, 12, 8),
                              orvant::platform::TDeploymentConfig config = {})
        : Clock(today), Window(std::make_unique<TForm_Extrair>(config, Clock, u"Orvant"))
    {
        Window->OnShowMessage = [this](const std::u16string& m) { Messages.push_back(m); };
        Window->Form.Show();
        orvant::platform::win32::ProcessPendingMessages();
    }
    TFixedClock Clock;
    std::unique_ptr<TForm_Extrair> Window;
    std::vector<std::u16string> Messages;
};

void ExpectControl(const TControl& c, const TRect& geometry, const TFontSpec& font, const char* name)
{
    EXPECT_EQ(c.Geometry(), geometry) << name;
    EXPECT_EQ(c.Font(), font) << name;
}

std::u16string Utf16(const char* utf8) { return orvant::platform::Utf8ToUtf16(utf8); }

// The controls Tab visits from `first`, as the dialog manager walks them.
std::vector<HWND> TabChain(HWND window, HWND first, int steps)
{
    std::vector<HWND> chain;
    HWND at = first;
    for (int i = 0; i < steps; ++i) {
        chain.push_back(at);
        at = ::GetNextDlgTabItem(window, at, FALSE);
    }
    return chain;
}

// Typed as keys into the list's edit field, then Tab to the next control.
void Type(orvant::platform::win32::TEditableList& list, const char* utf8)
{
    list.Focus();
    HWND field = Hwnd(list.EditField());
    ::SendMessageW(field, EM_SETSEL, 0, -1);
    for (char16_t c : Utf16(utf8))
        ::SendMessageW(field, WM_CHAR, c, 0);
    ::PostMessageW(field, WM_KEYDOWN, VK_TAB, 0);
    orvant::platform::win32::ProcessPendingMessages();
}

LONG Style(void* handle) { return ::GetWindowLongW(Hwnd(handle), GWL_STYLE); }

} // namespace

TEST(Win32MainWindow, LayoutTextsFontsAndTabOrder)
{
    TWindowUnderTest t;
    TForm_Extrair& w = *t.Window;
    EXPECT_EQ(w.Form.Caption(), u"Orvant - Extrair XML");
    EXPECT_EQ(w.Form.ClientSize(), (orvant::platform::win32::TSize {334, 221}));
    const LONG frame = Style(w.Form.Handle());
    EXPECT_TRUE((frame & WS_THICKFRAME) && (frame & WS_SYSMENU) && (frame & WS_MINIMIZEBOX) && (frame & WS_MAXIMIZEBOX));
    const TFontSpec label {u"Segoe UI", 19, true}, control {u"Segoe UI", 15, true}, window {u"Tahoma", 11, false};
    ExpectControl(w.Lbl_Ano, {8, 24, 148, 25}, label, "Lbl_Ano");
    ExpectControl(w.lbl_Mes, {8, 64, 147, 25}, label, "lbl_Mes");
    ExpectControl(w.Cb_Ano, {162, 25, 159, 28}, control, "Cb_Ano");
    ExpectControl(w.Cb_Mes, {161, 65, 160, 28}, control, "Cb_Mes");
    ExpectControl(w.Btn_Extrair, {8, 120, 148, 41}, control, "Btn_Extrair");
    ExpectControl(w.ProgressBar1, {8, 176, 313, 25}, window, "ProgressBar1");
    ExpectControl(w.Btn_Enviar, {176, 120, 145, 41}, control, "Btn_Enviar");
    EXPECT_EQ(w.Lbl_Ano.Text(), u"Selecione o Ano:");
    EXPECT_EQ(w.lbl_Mes.Text(), Utf16("Selecione o Mês:"));
    EXPECT_EQ(w.Btn_Extrair.Text(), u"Extrair XML");
    EXPECT_EQ(w.Btn_Enviar.Text(), u"Enviar XML");
    EXPECT_EQ(w.ProgressBar1.Maximum(), 100);
    EXPECT_EQ(w.ProgressBar1.Position(), 0);
    EXPECT_EQ(Style(w.Cb_Ano.Handle()) & 3, CBS_DROPDOWN); // a list with an edit field
    ASSERT_EQ(w.Cb_Mes.Count(), 12);
    EXPECT_EQ(w.Cb_Mes.Item(2), Utf16("Março"));
    EXPECT_EQ(w.Cb_Mes.Item(11), u"Dezembro");
    EXPECT_FALSE(w.Lbl_Resumo.Visible());
    HWND form = Hwnd(w.Form.Handle());
    EXPECT_TRUE(w.Cb_Ano.Focused()); // the first in tab order has the focus
    EXPECT_EQ(TabChain(form, Hwnd(w.Cb_Ano.Handle()), 5),
              (std::vector<HWND> {Hwnd(w.Cb_Ano.Handle()), Hwnd(w.Cb_Mes.Handle()), Hwnd(w.Btn_Extrair.Handle()),
                                  Hwnd(w.Btn_Enviar.Handle()), Hwnd(w.Cb_Ano.Handle())}));
    EXPECT_EQ(w.form_enviar(), nullptr);
}

TEST(Win32MainWindow, DefaultPeriodTypingAndTypedEntries)
{
    TWindowUnderTest december;
    EXPECT_EQ(december.Window->Cb_Ano.Count(), 5);
    EXPECT_EQ(december.Window->Cb_Ano.Item(4), u"2022");
    EXPECT_EQ(TForm_Extrair::SelectedText(december.Window->Cb_Ano), u"2026");
    EXPECT_EQ(TForm_Extrair::SelectedText(december.Window->Cb_Mes), u"Novembro");
    TWindowUnderTest january(LocalDate(2027, 1, 20));
    EXPECT_EQ(TForm_Extrair::SelectedText(january.Window->Cb_Ano), u"2027");
    EXPECT_EQ(TForm_Extrair::SelectedText(january.Window->Cb_Mes), u"Dezembro");

    TForm_Extrair& w = *december.Window;
    // Typing leaves no entry selected: the two readings part ways.
    w.Cb_Mes.Focus();
    HWND field = Hwnd(w.Cb_Mes.EditField());
    ::SendMessageW(field, EM_SETSEL, 0, -1);
    for (char16_t c : std::u16string(u"Mes 13"))
        ::SendMessageW(field, WM_CHAR, c, 0);
    EXPECT_EQ(w.MonthEditText(), u"Mes 13");
    EXPECT_EQ(TForm_Extrair::SelectedText(w.Cb_Mes), u"");
    EXPECT_EQ(w.Cb_Mes.Count(), 12);
    // Leaving a field whose text names an entry selects the entry.
    for (const char* march : {"marco", "MARÇO", "3", " 03 "}) {
        Type(w.Cb_Mes, march);
        EXPECT_EQ(w.Cb_Mes.SelectedIndex(), 2) << march;
        EXPECT_EQ(w.MonthEditText(), Utf16("Março"));
    }
    Type(w.Cb_Ano, "2025");
    EXPECT_EQ(TForm_Extrair::SelectedText(w.Cb_Ano), u"2025");
}

TEST(Win32MainWindow, TypedTextThatNamesNoEntryIsRefusedBeforeAnyFile)
{
    TPrefixStore store;
    store.WriteConfig({"PDV1=TRUE", "PDV1_COMPUTADOR=CAIXA01"});
    TWindowUnderTest t;
    TForm_Extrair& w = *t.Window;
    Type(w.Cb_Mes, "Marçoo");
    EXPECT_EQ(w.Cb_Mes.SelectedIndex(), -1);
    w.Btn_Extrair.Click();
    Type(w.Cb_Mes, "Abril");
    Type(w.Cb_Ano, "2019");
    w.Btn_Extrair.Click();
    EXPECT_EQ(t.Messages,
              (std::vector<std::u16string> {
                  Utf16("O mês \"Marçoo\" não existe. Escolha um mês na lista ou digite o nome (Março ou Marco) ou o "
                        "número (1 a 12). Nada foi extraído."),
                  Utf16("O ano \"2019\" não está na lista. Escolha ou digite um destes: 2026, 2025, 2024, 2023 ou "
                        "2022. Nada foi extraído.")}));
    EXPECT_TRUE(w.Btn_Extrair.Enabled());
    EXPECT_EQ(w.Btn_Extrair.Text(), u"Extrair XML");
    EXPECT_FALSE(std::filesystem::exists("C:/Kelmora/Orvant"));
}

TEST(Win32SendDialog, ThreePressesFrameLayoutAndCentring)
{
    TWindowUnderTest t;
    TForm_Extrair& w = *t.Window;
    std::vector<Tform_enviar*> dialogs;
    for (int i = 0; i < 3; ++i) {
        w.Btn_Enviar.Click();
        dialogs.push_back(w.form_enviar());
    }
    EXPECT_EQ(w.SendDialogCount(), 3u);
    EXPECT_NE(dialogs[0], dialogs[1]);
    EXPECT_EQ(w.form_enviar(), dialogs[2]);
    for (auto* d : dialogs) {
        EXPECT_TRUE(d->Form.Visible());
        EXPECT_EQ(::GetWindow(Hwnd(d->Form.Handle()), GW_OWNER), Hwnd(w.Form.Handle())); // destroyed with it
        EXPECT_EQ(d->edit_anexo.Text(), u"");
    }

    Tform_enviar& d = *dialogs[2];
    EXPECT_EQ(d.Form.Caption(), u"Orvant - Envio de Arquivo");
    EXPECT_EQ(d.Form.ClientSize(), (orvant::platform::win32::TSize {241, 260}));
    const LONG frame = Style(d.Form.Handle());
    EXPECT_TRUE(frame & WS_CAPTION);
    EXPECT_FALSE(frame & (WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    const TFontSpec label {u"Roboto", 16, false}, edit {u"Roboto", 15, false};
    ExpectControl(d.lbl1, {32, 19, 154, 19}, label, "lbl1");
    ExpectControl(d.edt_loja, {8, 44, 221, 26}, edit, "edt_loja");
    ExpectControl(d.lbl2, {8, 83, 221, 19}, label, "lbl2");
    ExpectControl(d.edt_email, {8, 108, 221, 26}, edit, "edt_email");
    ExpectControl(d.Label1, {88, 147, 49, 19}, label, "Label1");
    ExpectControl(d.edit_anexo, {8, 172, 221, 26}, edit, "edit_anexo");
    ExpectControl(d.btn_email, {8, 212, 221, 34}, {u"Roboto", 19, false}, "btn_email");
    EXPECT_EQ(d.lbl1.Text(), u"Digite o nome da loja:");
    EXPECT_EQ(d.lbl2.Text(), u"Digite o e-mail de recebimento:");
    EXPECT_EQ(d.Label1.Text(), u"Anexo");
    EXPECT_EQ(d.btn_email.Text(), u"Enviar E-mail");
    EXPECT_FALSE(d.edit_anexo.Enabled());
    HWND form = Hwnd(d.Form.Handle());
    EXPECT_EQ(TabChain(form, Hwnd(d.edt_loja.Handle()), 4),
              (std::vector<HWND> {Hwnd(d.edt_loja.Handle()), Hwnd(d.edt_email.Handle()), Hwnd(d.btn_email.Handle()),
                                  Hwnd(d.edt_loja.Handle())}));

    const auto screen = orvant::platform::win32::PrimaryScreenSize();
    const TRect outer = d.Form.FrameRect();
    const auto origin = orvant::app::CentredOrigin(screen.Width, screen.Height, outer.Width, outer.Height);
    EXPECT_EQ(outer.Left, origin.X);
    EXPECT_EQ(outer.Top, origin.Y);
    EXPECT_GT(outer.Width, 241); // the outer frame, not the client area, is centred
}

TEST(Win32SendDialog, CannotBeClosedFromItsFrame)
{
    TWindowUnderTest t;
    t.Window->Btn_Enviar.Click();
    Tform_enviar& d = *t.Window->form_enviar();
    HWND form = Hwnd(d.Form.Handle());
    d.Form.RequestClose(); // the frame's close, as Alt+F4 asks it
    ::SendMessageW(form, WM_CLOSE, 0, 0);
    d.edt_loja.Focus();
    ::PostMessageW(Hwnd(d.edt_loja.Handle()), WM_KEYDOWN, VK_ESCAPE, 0);
    orvant::platform::win32::ProcessPendingMessages();
    EXPECT_TRUE(::IsWindow(form));
    EXPECT_TRUE(d.Form.Visible());
    d.CloseAfterDispatch(); // hidden, not destroyed
    EXPECT_FALSE(d.Form.Visible());
    EXPECT_TRUE(::IsWindow(form));
    EXPECT_EQ(t.Window->form_enviar(), &d);
    // Escape does not close the main window either.
    ::PostMessageW(Hwnd(t.Window->Btn_Enviar.Handle()), WM_KEYDOWN, VK_ESCAPE, 0);
    orvant::platform::win32::ProcessPendingMessages();
    EXPECT_TRUE(t.Window->Form.Visible());
}

TEST(Win32SendDialog, HandsTheEditTextsToTheMailDispatch)
{
    TWindowUnderTest t;
    t.Window->Btn_Enviar.Click();
    Tform_enviar& d = *t.Window->form_enviar();
    t.Window->Cb_Mes.SetEditText(Utf16("Março"));
    t.Window->Cb_Ano.SetEditText(u"2021");
    d.edt_loja.SetText(u"Loja Centro");
    d.edt_email.SetText(u"Contador <contador@exemplo.com.br>");
    const auto input = d.DispatchInput();
    EXPECT_EQ(input.MonthEditText, Utf16("Março"));
    EXPECT_EQ(input.YearEditText, u"2021");
    EXPECT_EQ(input.StoreName, u"Loja Centro");
    EXPECT_EQ(input.Recipient, u"Contador <contador@exemplo.com.br>");
    EXPECT_EQ(input.AttachmentPath, u"");
    std::vector<std::u16string> messages;
    d.OnShowMessage = [&](const std::u16string& m) { messages.push_back(m); };
    d.btn_email.Click(); // this deployment names no mail server
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(Utf16("O servidor de e-mail não está configurado"), 0), 0u);
    EXPECT_TRUE(d.Form.Visible());
}

// The whole month with the Windows 7-Zip: the run once, the report below the bar
// and in the dialog it opens, the archive's path in that dialog, the mail through
// the test server, the dialog hidden after it.
TEST(Win32MainWindow, ExtractsTheMonthAndMailsItFromTheDialog)
{
    TPrefixStore store;
    store.WriteConfig({"PDV1=TRUE", "PDV1_COMPUTADOR=CAIXA01"});
    const auto names = store.AddInvoices("CAIXA01", "Transmitidas", "202611", 4);
    std::filesystem::remove(store.SourceFolder("CAIXA01", "Transmitidas", "202611") / names[2]);
    TSmtpTestServer server(WithDispatchAccount());
    TWindowUnderTest t(LocalDate(2026, 12, 8), DispatchDeployment(server, store.Roots()));
    TForm_Extrair& w = *t.Window;
    w.Btn_Extrair.Click();

    ASSERT_EQ(t.Messages.size(), 2u);
    EXPECT_EQ(t.Messages[0], u"Sem notas Canceladas do PDV1 para Servidor");
    EXPECT_EQ(t.Messages[1].rfind(Utf16("Mês conferido: 1 PDV, 3 notas, R$ 30,00; 1 problema.\n- PDV1, série 1: falta "
                                        "a nota 3 entre a primeira (1) e a última (4) do mês."),
                                  0),
              0u);
    EXPECT_FALSE(w.Btn_Extrair.Enabled());
    EXPECT_EQ(w.Btn_Extrair.Text(), u"Extraindo...");
    EXPECT_TRUE(w.Lbl_Resumo.Visible());
    EXPECT_EQ(w.Lbl_Resumo.Tip(), Utf16("Mês conferido: 1 PDV, 3 notas, R$ 30,00; 1 problema"));
    EXPECT_EQ(w.Lbl_Resumo.Geometry(), (TRect {8, 203, 318, 16}));
    EXPECT_EQ(w.ProgressBar1.Maximum(), 0); // the cancelled pass left range 0, position 0
    ASSERT_NE(w.form_enviar(), nullptr);
    Tform_enviar& d = *w.form_enviar();
    EXPECT_EQ(d.edit_anexo.Text(), u"C:\\Kelmora\\Orvant\\Enviar\\2026\\11.7z");
    EXPECT_FALSE(d.edit_anexo.Enabled());
    EXPECT_TRUE(d.lbl_conferencia.Visible());
    EXPECT_EQ(d.lbl_conferencia.Text(), Utf16("Conferência: 1 problema"));
    const auto manifest = orvant::app::ReadManifestFile("C:/Kelmora/Orvant/Enviar/2026/11-manifesto.txt");
    ASSERT_TRUE(manifest.has_value());
    EXPECT_TRUE(manifest->Seal.has_value()) << "the Windows 7-Zip packed and the check sealed it";
    w.Btn_ExtrairClick(); // even called directly, a second run does not happen
    EXPECT_EQ(w.SendDialogCount(), 1u);

    std::vector<std::u16string> messages;
    d.OnShowMessage = [&](const std::u16string& m) { messages.push_back(m); };
    d.edt_loja.SetText(u"Loja Centro");
    d.edt_email.SetText(u"contador@example.com");
    d.btn_email.Click();
    EXPECT_EQ(messages, std::vector<std::u16string> {u"E-mail enviado para contador@example.com."});
    EXPECT_FALSE(d.Form.Visible());
    EXPECT_EQ(d.btn_email.Text(), u"Enviar E-mail");
    const auto stored = server.Messages();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(StoredParts(stored[0]),
              (std::vector<std::string> {"text/plain", "application/x-7z-compressed 11.7z " +
                                             std::to_string(std::filesystem::file_size(
                                                 "C:/Kelmora/Orvant/Enviar/2026/11.7z"))}));
}
