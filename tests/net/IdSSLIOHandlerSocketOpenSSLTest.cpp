#include "net/IdSSLIOHandlerSocketOpenSSL.h"
#include "smtp/IdTCPClient.h"
#include "support/Caught.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/TestChildProcess.h"
#include "support/TlsLineServer.h"
#include "tests/net/NetTestSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

namespace {

using enum TIdSSLVersion;
using enum TIdSSLMode;

String U(const std::string& utf8)
{
    return FromUtf8(utf8);
}

struct TCertificate {
    std::string Cert;
    std::string Key;
};

// A certificate for `name` with the given extensions, issued by `issuer` (the test CA
// when none is given), made in the test certificates' folder.
TCertificate MakeCertificate(const std::string& name, const std::vector<std::string>& extensions,
                             const TCertificate* issuer = nullptr)
{
    const TTestCertificates& c = TestCertificates();
    const TCertificate ca{c.CACert, c.CAKey};
    const std::string path = c.Folder + "/" + name;
    std::vector<std::string> request{"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt",
                                     "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", path + ".key",
                                     "-out", path + ".csr", "-subj", "/CN=" + name};
    for (const std::string& extension : extensions) {
        request.push_back("-addext");
        request.push_back(extension);
    }
    const TCertificate& signer = issuer != nullptr ? *issuer : ca;
    std::string output;
    if (RunTestProgram(request, output) != 0
        || RunTestProgram({"openssl", "x509", "-req", "-in", path + ".csr", "-CA", signer.Cert, "-CAkey", signer.Key,
                           "-out", path + ".pem", "-days", "30", "-copy_extensions", "copy"},
                          output)
               != 0)
        throw std::runtime_error(output);
    return {path + ".pem", path + ".key"};
}

// A server certificate for localhost issued by an intermediate CA under the test CA,
// in a file that holds the certificate and then the intermediate's (the chain a
// public mail server presents).
TCertificate CertificateThroughIntermediate()
{
    const TCertificate intermediate = MakeCertificate(
        "intermediate", {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign"});
    TCertificate leaf = MakeCertificate("leaf", {"subjectAltName=DNS:localhost"}, &intermediate);
    const std::string chain = leaf.Cert + ".chain";
    std::ofstream(chain) << std::ifstream(leaf.Cert).rdbuf() << std::ifstream(intermediate.Cert).rdbuf();
    leaf.Cert = chain;
    return leaf;
}

// CRC-32 as zlib computes it (the line server's answer to SINK).
std::uint32_t Crc32(const TIdBytes& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

class TlsHandlerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The handlers of a test are gone by now; every test starts with the library
        // unloaded, as each send of the program does.
        UnloadTlsLibrary();
        ReleaseTlsEntryPoints();
        SetTlsLibraryFolder(u"");
    }
    static const TTestCertificates& Certs() { return TestCertificates(); }

    // A handler set up as the mail dispatch sets it up: the negotiating method, client
    // mode, no verification. A read time-out keeps a failing test from hanging.
    static std::unique_ptr<TIdSSLIOHandlerSocketOpenSSL> DispatchHandler()
    {
        auto io = MakeComponent<TIdSSLIOHandlerSocketOpenSSL>();
        io->SSLOptions().SetMethod(sslvSSLv23);
        io->SSLOptions().SetMode(sslmClient);
        io->SetReadTimeout(10000);
        return io;
    }
    static void VerifyWithTestCA(TIdSSLIOHandlerSocketOpenSSL& io, std::int32_t depth = 4)
    {
        io.SSLOptions().SetVerifyMode({TIdSSLVerifyMode::sslvrfPeer});
        io.SSLOptions().SetVerifyDepth(depth);
        io.SSLOptions().SetRootCertFile(U(Certs().CACert));
    }
    static std::unique_ptr<TTlsLineServer> Server(TTlsLineServer::TOptions options = {})
    {
        if (options.CertFile.empty()) {
            options.CertFile = Certs().ServerCert;
            options.KeyFile = Certs().ServerKey;
        }
        return std::make_unique<TTlsLineServer>(options);
    }
    static void Open(TIdSSLIOHandlerSocketOpenSSL& io, std::uint16_t port, const String& host = u"127.0.0.1")
    {
        io.SetHost(host);
        io.SetPort(port);
        io.Open();
    }
    // One line out, the answer back.
    static String Exchange(TIdIOHandler& io, const String& line)
    {
        io.WriteLn(line);
        return io.ReadLn();
    }
};

} // namespace

// --- Implicit TLS with the program's settings -----------------------------------------

TEST_F(TlsHandlerTest, HandshakeAndEchoWithTheDispatchSettings)
{
    auto server = Server();
    auto io = DispatchHandler();
    std::vector<String> statusInfo;
    int beforeConnect = 0;
    io->OnStatusInfo = [&](const String& AMsg) { statusInfo.push_back(AMsg); };
    io->OnBeforeConnect = [&](TIdIOHandler* ASender) {
        EXPECT_EQ(ASender, io.get());
        EXPECT_EQ(io->SSLSocket(), nullptr) << "fired before the handshake";
        ++beforeConnect;
    };
    Open(*io, server->Port());

    EXPECT_FALSE(io->PassThrough());
    EXPECT_EQ(beforeConnect, 1);
    EXPECT_EQ(io->ReadLn(), u"220 sni=- version=TLSv1.3 reused=0") << "no server name without verification";
    EXPECT_EQ(Exchange(*io, u"ola"), u"250 ola");

    const TIdSSLCipher& cipher = *io->SSLSocket()->Cipher();
    EXPECT_EQ(cipher.Version(), u"TLSv1.3");
    const String cipherText = u"Cipher: name = " + cipher.Name() + u"; description = " + cipher.Description()
                              + u"; bits = " + IntToStr(cipher.Bits()) + u"; version = TLSv1.3; ";
    EXPECT_EQ(std::count(statusInfo.begin(), statusInfo.end(), cipherText), 1);
    EXPECT_GE(cipher.Bits(), 128);
    ASSERT_FALSE(statusInfo.empty());
    EXPECT_TRUE(TextStartsWith(statusInfo.front(), u"SSL status: \"")) << "the library's states come first";
    EXPECT_NE(io->SSLSocket()->PeerCert(), nullptr);
    EXPECT_NE(io->SSLSocket()->PeerCert()->SubjectName().find(u"CN=localhost"), String::npos);

    EXPECT_EQ(Exchange(*io, u"QUIT"), u"221 bye");
    io->Close();
    EXPECT_EQ(io->SSLSocket(), nullptr);
    EXPECT_EQ(io->SSLContext(), nullptr) << "each connection builds its own context";
    io->Close(); // a second close finds nothing to free

    const TTlsLineServer::TReport report = server->NextReport();
    EXPECT_EQ(report.Handshake, "ok");
    EXPECT_EQ(report.AppBytes, 11) << "ola and QUIT with their line ends";
}

TEST_F(TlsHandlerTest, TheFirstBytesOnTheWireAreTheClientHelloAndASilentServerTimesOut)
{
    ScriptedServer server;
    server.Stall();
    server.Start();
    auto io = DispatchHandler();
    io->SetReadTimeout(300); // also bounds the handshake
    const EIdSocketError e = Caught<EIdSocketError>([&] { Open(*io, server.Port()); });
    EXPECT_EQ(e.LastError(), 10060);
    EXPECT_EQ(e.Message(), u"Socket Error # 10060\r\nConnection timed out.");
    io->Close();
    ASSERT_TRUE(server.WaitDone());
    const std::string received = server.Received();
    ASSERT_GE(received.size(), 6u);
    EXPECT_EQ(received[0], '\x16') << "a handshake record";
    EXPECT_EQ(received[5], '\x01') << "holding the client hello";
}

// --- The end of a connection -------------------------------------------------------------

TEST_F(TlsHandlerTest, TheClosingAlertAndADroppedConnectionBothEndTheReadsWithoutError)
{
    for (const char* fault : {"alert-after-greeting", "drop-after-greeting"}) {
        SCOPED_TRACE(fault);
        auto server = Server({.Fault = fault});
        auto io = DispatchHandler();
        Open(*io, server->Port());
        EXPECT_TRUE(TextStartsWith(io->ReadLn(), u"220 "));
        // The next read gives 0: the peer closed, no exception yet.
        EXPECT_EQ(io->FillInputBuffer(false, IdTimeoutDefault, false), 0);
        EXPECT_TRUE(io->ClosedGracefully());
        EXPECT_FALSE(io->Connected());
        // Asked for more, the base class says the connection is closed.
        EXPECT_THROW(io->ReadLn(), EIdConnClosedGracefully);
        server->NextReport();
    }
}

TEST_F(TlsHandlerTest, ARecordThatCannotBeOpenedClosesTheHandlerThenRaisesTheLibrarysError)
{
    auto server = Server({.Fault = "garbage-after-greeting"});
    auto io = DispatchHandler();
    Open(*io, server->Port());
    io->ReadLn();
    const auto e = Caught<EIdOSSLUnderlyingCryptoError>([&] { io->ReadLn(); });
    EXPECT_EQ(e.Message(), TlsErrorText(e.ErrorCode()));
    EXPECT_NE(e.ErrorCode(), 0u);
    EXPECT_FALSE(io->Opened());
    EXPECT_EQ(io->SSLSocket(), nullptr);
    EXPECT_THROW(io->ReadLn(), EIdConnClosedGracefully) << "nothing of the failure is left to raise twice";
}

TEST_F(TlsHandlerTest, AServerThatClosesDuringTheHandshake)
{
    auto server = Server({.Fault = "close-in-handshake"});
    auto io = DispatchHandler();
    const auto e = Caught<EIdOSSLConnectError>([&] { Open(*io, server->Port()); });
    EXPECT_EQ(e.Message(), u"Error connecting with SSL.\r\nEOF was observed that violates the protocol");
    EXPECT_EQ(e.ErrorCode(), 5);
    EXPECT_EQ(e.RetCode(), 0);
    io->Close();

    if (RunningUnderWine())
        GTEST_SKIP() << "the reset half: Wine may read the peer's reset as an orderly close (EOF, not 10054)";
    auto resetting = Server({.Fault = "reset-in-handshake"});
    const auto reset = Caught<EIdSocketError>([&] { Open(*io, resetting->Port()); });
    EXPECT_EQ(reset.LastError(), 10054);
    EXPECT_EQ(reset.Message(), u"Socket Error # 10054\r\nConnection reset by peer.");
}

TEST_F(TlsHandlerTest, APeerGoneWhileWritingIsASocketErrorNotTheEndOfTheProgram)
{
    // The library writes with write(): without SIGPIPE ignored, this would kill the
    // test program.
    auto server = Server({.Fault = "drop-after-greeting"});
    auto io = DispatchHandler();
    Open(*io, server->Port());
    io->ReadLn();
    const TIdBytes chunk(1 << 16, 'x');
    const auto e = Caught<EIdSocketError>([&] {
        for (int i = 0; i < 1024; ++i)
            io->Write(chunk);
    });
    EXPECT_EQ(e.LastError(), 10054) << e.what();
    EXPECT_FALSE(io->Opened()) << "the handler is closed before the error leaves";
    EXPECT_EQ(io->SSLSocket(), nullptr);
}

// --- Versions, methods, ciphers -----------------------------------------------------------

TEST_F(TlsHandlerTest, VersionsAndMethodChooseWhatIsNegotiated)
{
    struct TCase {
        const char* name;
        std::function<void(TIdSSLOptions&)> set;
        const char* version; // nullptr: the handshake fails
    };
    const std::vector<TCase> cases{
        {"negotiating method", [](TIdSSLOptions& o) { o.SetMethod(sslvSSLv23); }, "TLSv1.3"},
        {"TLS 1.2 method", [](TIdSSLOptions& o) { o.SetMethod(sslvTLSv1_2); }, "TLSv1.2"},
        {"TLS 1.2 as the only version", [](TIdSSLOptions& o) { o.SetSSLVersions({sslvTLSv1_2}); }, "TLSv1.2"},
        {"1.1 and 1.2: negotiated, newer allowed",
         [](TIdSSLOptions& o) { o.SetSSLVersions({sslvTLSv1_1, sslvTLSv1_2}); }, "TLSv1.3"},
        {"the negotiating element alone means all", [](TIdSSLOptions& o) { o.SetSSLVersions({sslvSSLv23}); },
         "TLSv1.3"},
        {"mode left unassigned", [](TIdSSLOptions& o) {
             o.SetMethod(sslvSSLv23);
             o.SetMode(sslmUnassigned);
         },
         "TLSv1.3"},
        {"nothing newer than TLS 1.1", [](TIdSSLOptions& o) { o.SetSSLVersions({sslvTLSv1, sslvTLSv1_1}); },
         nullptr},
        // The library's own default, kept as it was: a handler nobody set up fails
        // cleanly instead of speaking TLS 1.0.
        {"untouched options", [](TIdSSLOptions& o) { o.Assign(TIdSSLOptions()); }, nullptr},
    };
    auto server = Server();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto io = DispatchHandler();
        c.set(io->SSLOptions());
        if (c.version != nullptr) {
            Open(*io, server->Port());
            EXPECT_EQ(io->ReadLn(), U(std::string("220 sni=- version=") + c.version + " reused=0"));
        } else {
            EXPECT_THROW(Open(*io, server->Port()), EIdOSSLUnderlyingCryptoError);
        }
        io->Close();
        server->NextReport();
    }

    auto io = DispatchHandler();
    io->SSLOptions().SetMethod(sslvSSLv2); // gone from the library
    EXPECT_EQ(Caught<EIdOSSLGetMethodError>([&] { Open(*io, server->Port()); }).Message(),
              u"Error getting SSL method.");
}

TEST_F(TlsHandlerTest, AProtocolMismatchGivesTheLibrarysText)
{
    auto server = Server({.Tls13Only = true});
    auto io = DispatchHandler();
    io->SSLOptions().SetSSLVersions({sslvTLSv1_2});
    const auto e = Caught<EIdOSSLUnderlyingCryptoError>([&] { Open(*io, server->Port()); });
    EXPECT_EQ(e.Message(), u"Error connecting with SSL.\r\n" + TlsErrorText(e.ErrorCode()));
    EXPECT_NE(e.Message().find(u"protocol version"), String::npos) << e.what();
}

TEST_F(TlsHandlerTest, CipherListsTheLibraryOrTheServerRefuse)
{
    auto server = Server();
    auto io = DispatchHandler();
    io->SSLOptions().SetCipherList(u"NO-SUCH-CIPHER");
    EXPECT_EQ(Caught<EIdOSSLSettingCipherError>([&] { Open(*io, server->Port()); }).Message(), u"SetCipher failed.");
    io->Close();
    EXPECT_EQ(server->NextReport().Handshake, "failed") << "nothing was offered";

    // Known to the library, but none fits the server's key (TLS 1.2 keeps TLS 1.3's
    // own suites out of it).
    io->SSLOptions().SetSSLVersions({sslvTLSv1_2});
    io->SSLOptions().SetCipherList(u"AES128-SHA");
    const auto e = Caught<EIdOSSLUnderlyingCryptoError>([&] { Open(*io, server->Port()); });
    EXPECT_TRUE(TextStartsWith(e.Message(), u"Error connecting with SSL.\r\n")) << e.what();
    io->Close();
    server->NextReport();

    io->SSLOptions().SetCipherList(u""); // empty: the default list
    Open(*io, server->Port());
    EXPECT_EQ(io->ReadLn(), u"220 sni=- version=TLSv1.2 reused=0");
}

// --- Certificate verification (on only when asked for) ----------------------------------

TEST_F(TlsHandlerTest, VerificationAcceptsTheTrustedServerAndSendsTheName)
{
    auto server = Server();
    for (const String host : {u"localhost", u"127.0.0.1"}) {
        auto io = DispatchHandler();
        VerifyWithTestCA(*io);
        std::vector<std::int32_t> depths;
        io->OnVerifyPeer = [&](TIdX509* certificate, bool AOk, std::int32_t ADepth, std::int32_t) {
            EXPECT_NE(certificate, nullptr);
            depths.push_back(ADepth);
            return AOk;
        };
        Open(*io, server->Port(), host);
        // An address is checked against the certificate's address entry and is never
        // sent as a server name.
        EXPECT_EQ(io->ReadLn(), host == u"localhost" ? u"220 sni=localhost version=TLSv1.3 reused=0"
                                                     : u"220 sni=- version=TLSv1.3 reused=0");
        EXPECT_EQ(depths, (std::vector<std::int32_t>{1, 0})) << "the handler's event decided on the chain";
        io->Close();
        server->NextReport();
    }

    // The depth counts the CAs between the server's certificate and the trusted one.
    const TCertificate throughIntermediate = CertificateThroughIntermediate();
    for (const auto& [certificate, depth] : {std::pair{TCertificate{Certs().ServerCert, Certs().ServerKey}, 0},
                                             std::pair{throughIntermediate, 1}}) {
        auto chained = Server({.CertFile = certificate.Cert, .KeyFile = certificate.Key});
        auto io = DispatchHandler();
        VerifyWithTestCA(*io, depth);
        Open(*io, chained->Port(), u"localhost");
        EXPECT_EQ(io->ReadLn(), u"220 sni=localhost version=TLSv1.3 reused=0") << depth;
    }
}

TEST_F(TlsHandlerTest, VerificationRefusesBeforeAnyApplicationByteAndNamesTheHost)
{
    const TCertificate ipAsName = MakeCertificate("ip-as-name", {"subjectAltName=DNS:127.0.0.1"});
    const TCertificate throughIntermediate = CertificateThroughIntermediate();
    struct TCase {
        std::string cert, key;
        String host;
        std::int32_t depth;
        String expected; // the line that follows the library's text
    };
    const std::vector<TCase> cases{
        {Certs().UntrustedCert, Certs().UntrustedKey, u"localhost", 4,
         u"The server's certificate for \"localhost\" was not accepted: self-signed certificate."},
        {Certs().OtherNameCert, Certs().OtherNameKey, u"localhost", 4,
         u"The server's certificate is not valid for \"localhost\": hostname mismatch."},
        {ipAsName.Cert, ipAsName.Key, u"127.0.0.1", 4,
         u"The server's certificate is not valid for \"127.0.0.1\": IP address mismatch."},
        // Depth 0 allows no CA between the server's certificate and the trusted one.
        {throughIntermediate.Cert, throughIntermediate.Key, u"localhost", 0,
         u"The server's certificate for \"localhost\" was not accepted: certificate chain too long."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(ToUtf8(c.expected));
        auto server = Server({.CertFile = c.cert, .KeyFile = c.key});
        auto io = DispatchHandler();
        VerifyWithTestCA(*io, c.depth);
        const auto e = Caught<EIdOSSLUnderlyingCryptoError>([&] { Open(*io, server->Port(), c.host); });
        EXPECT_EQ(e.Message(), u"Error connecting with SSL.\r\n" + TlsErrorText(e.ErrorCode()) + u"\r\n" + c.expected);
        EXPECT_NE(e.Message().find(u"certificate verify failed"), String::npos);
        io->Close();
        const TTlsLineServer::TReport report = server->NextReport();
        EXPECT_EQ(report.Handshake, "failed");
        EXPECT_EQ(report.AppBytes, 0);
    }
}


#ifndef _WIN32
// The system's trust store (SSL_CERT_FILE and SSL_CERT_DIR stand in for it) is read
// only when the CA file lacks the server's issuer, and it still decides then.
TEST_F(TlsHandlerTest, TheSystemTrustStoreDecidesWhereTheCAFileDoesNot)
{
    const orvant::test::TTempDir emptyFolder;
    const TScopedEnvironment folder("SSL_CERT_DIR", emptyFolder.Str());
    auto server = Server();
    struct TCase {
        std::string systemFile;
        std::string caFile; // none: only the system's store
        bool accepted;
    };
    const std::vector<TCase> cases{
        {Certs().CACert, "", true},
        {Certs().UntrustedCert, "", false},
        {Certs().CACert, Certs().UntrustedCert, true},
        {Certs().UntrustedCert, Certs().UntrustedCert, false},
        {emptyFolder.Str() + "/missing.pem", Certs().CACert, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.systemFile + " / " + c.caFile);
        const TScopedEnvironment file("SSL_CERT_FILE", c.systemFile);
        auto io = DispatchHandler();
        io->SSLOptions().SetVerifyMode({TIdSSLVerifyMode::sslvrfPeer});
        io->SSLOptions().SetVerifyDepth(4);
        io->SSLOptions().SetRootCertFile(U(c.caFile));
        if (c.accepted) {
            Open(*io, server->Port(), u"localhost");
            EXPECT_EQ(io->ReadLn(), u"220 sni=localhost version=TLSv1.3 reused=0");
        } else {
            const auto e = Caught<EIdOSSLUnderlyingCryptoError>([&] { Open(*io, server->Port(), u"localhost"); });
            EXPECT_NE(e.Message().find(u"unable to get local issuer certificate"), String::npos) << ToUtf8(e.Message());
        }
        io->Close();
        server->NextReport();
    }
}
#else
// On Windows the system's trust is the ROOT store, which does not hold the test CA:
// the CA file decides alone, and OpenSSL's default file (SSL_CERT_FILE) is not read.
TEST_F(TlsHandlerTest, TheCAFileDecidesWhereTheRootStoreDoesNotKnowTheIssuer)
{
    const TScopedEnvironment file("SSL_CERT_FILE", Certs().CACert);
    auto server = Server();
    for (const bool withCAFile : {true, false}) {
        SCOPED_TRACE(withCAFile ? "CA file" : "no CA file");
        auto io = DispatchHandler();
        io->SSLOptions().SetVerifyMode({TIdSSLVerifyMode::sslvrfPeer});
        io->SSLOptions().SetVerifyDepth(4);
        io->SSLOptions().SetRootCertFile(withCAFile ? U(Certs().CACert) : String());
        if (withCAFile) {
            Open(*io, server->Port(), u"localhost");
            EXPECT_EQ(io->ReadLn(), u"220 sni=localhost version=TLSv1.3 reused=0");
        } else {
            const auto e = Caught<EIdOSSLUnderlyingCryptoError>([&] { Open(*io, server->Port(), u"localhost"); });
            EXPECT_NE(e.Message().find(u"unable to get local issuer certificate"), String::npos) << ToUtf8(e.Message());
        }
        io->Close();
        server->NextReport();
    }
}
#endif

TEST_F(TlsHandlerTest, URIToCheckNamesTheHostInsteadOfHost)
{
    auto server = Server({.CertFile = Certs().OtherNameCert, .KeyFile = Certs().OtherNameKey});
    auto io = DispatchHandler();
    VerifyWithTestCA(*io);
    io->SetURIToCheck(u"smtps://other.invalid:465");
    Open(*io, server->Port(), u"127.0.0.1");
    EXPECT_EQ(io->ReadLn(), u"220 sni=other.invalid version=TLSv1.3 reused=0");
    io->Close();

    // Without verification nothing is checked or sent, whatever the names say.
    auto untrusted = Server({.CertFile = Certs().UntrustedCert, .KeyFile = Certs().UntrustedKey});
    auto plain = DispatchHandler();
    Open(*plain, untrusted->Port(), u"localhost");
    EXPECT_EQ(plain->ReadLn(), u"220 sni=- version=TLSv1.3 reused=0");
}

TEST(IdSSLIOHandlerSocketOpenSSL, HostOfURI)
{
    const std::array<std::pair<String, String>, 8> cases{{
        {u"mail.example.com", u"mail.example.com"},
        {u"mail.example.com:465", u"mail.example.com"},
        {u"smtps://mail.example.com:465", u"mail.example.com"},
        {u"smtps://user:secret@mail.example.com/path?x#y", u"mail.example.com"},
        {u"smtps://[::1]:465", u"::1"},
        {u"::1", u"::1"},
        {u"https://Mail.Example.com?q", u"Mail.Example.com"},
        {u"", u""},
    }};
    for (const auto& [uri, host] : cases)
        EXPECT_EQ(HostOfURI(uri), host) << ToUtf8(uri);
}

// --- The library's lifetime, one handler per send ------------------------------------------

TEST_F(TlsHandlerTest, EachSendLoadsTheLibraryAndRunsItsOwnHandshake)
{
    auto server = Server();
    for (int send = 0; send < 2; ++send) {
        SCOPED_TRACE(send);
        auto io = DispatchHandler();
        int handshakes = 0;
        io->OnStatusInfoEx = [&](TComponent* ASender, const SSL*, std::int32_t AWhere, std::int32_t,
                                 const String&, const String&) {
            EXPECT_EQ(ASender, io.get());
            handshakes += AWhere == SSL_CB_HANDSHAKE_DONE;
        };
        Open(*io, server->Port());
        EXPECT_TRUE(TlsLibraryLoaded());
        EXPECT_EQ(io->ReadLn(), u"220 sni=- version=TLSv1.3 reused=0") << "no session is reused";
        EXPECT_EQ(handshakes, 1);
        EXPECT_EQ(Exchange(*io, u"QUIT"), u"221 bye");
        io->Close();
        UnloadTlsLibrary(); // as the program does after every send
        EXPECT_FALSE(TlsLibraryLoaded());
        EXPECT_EQ(server->NextReport().Handshake, "ok");
    }
}

TEST_F(TlsHandlerTest, ALibraryThatCannotLoadFailsOpenUnlessPassingThrough)
{
    orvant::test::TTempDir empty;
    SetTlsLibraryFolder(U(empty.Str() + "/"));
    auto io = DispatchHandler();
    ScriptedServer tls;
    tls.Stall();
    tls.Start();
    EXPECT_EQ(Caught<EIdOSSLCouldNotLoadSSLLibrary>([&] { Open(*io, tls.Port()); }).Message(),
              u"Could not load SSL library.");
    io->Close();

    // Plain text works without the library; the upgrade then fails.
    ScriptedServer plain;
    plain.Send("220 plain\r\n").Reply("250 ok\r\n").Stall();
    plain.Start();
    io->SetPassThrough(true);
    Open(*io, plain.Port());
    EXPECT_EQ(io->ReadLn(), u"220 plain");
    EXPECT_EQ(Exchange(*io, u"NOOP"), u"250 ok");
    EXPECT_EQ(Caught<EIdOSSLCouldNotLoadSSLLibrary>([&] { io->SetPassThrough(false); }).Message(),
              u"Could not load SSL library.");
    EXPECT_TRUE(io->PassThrough());
}

// --- With the command connection ------------------------------------------------------------

TEST_F(TlsHandlerTest, AClientWithTheHandlerTalksTlsFromTheFirstByte)
{
    auto server = Server();
    auto io = DispatchHandler();
    auto client = MakeComponent<TIdTCPClient>();
    client->SetIOHandler(io.get());
    client->SetHost(u"127.0.0.1");
    client->SetPort(server->Port());
    client->Connect();
    EXPECT_EQ(client->GetResponse(220), 220);
    EXPECT_EQ(client->LastCmdResult().Text().Text(), u"sni=- version=TLSv1.3 reused=0\r\n");
    EXPECT_EQ(client->SendCmd(u"NOOP", 250), 250);
    EXPECT_EQ(client->SendCmd(u"QUIT", 221), 221);
    client->Disconnect(false);
    EXPECT_EQ(io->SSLContext(), nullptr);
    EXPECT_EQ(server->NextReport().Handshake, "ok");

    // A failed handshake leaves the client idle and the handler closed.
    VerifyWithTestCA(*io);
    client->SetHost(u"localhost");
    auto untrusted = Server({.CertFile = Certs().UntrustedCert, .KeyFile = Certs().UntrustedKey});
    client->SetPort(untrusted->Port());
    EXPECT_THROW(client->Connect(), EIdOSSLUnderlyingCryptoError);
    EXPECT_FALSE(client->Connected());
    EXPECT_EQ(io->SSLSocket(), nullptr);
    EXPECT_EQ(io->SSLContext(), nullptr);
}

TEST_F(TlsHandlerTest, ExplicitUpgradeDropsPlainBytesThatCameAfterTheAnswer)
{
    auto server = Server({.StartTls = true, .Inject = true});
    auto io = DispatchHandler();
    io->SetPassThrough(true);
    Open(*io, server->Port());
    EXPECT_NE(io->SSLContext(), nullptr) << "prepared even while passing through";
    EXPECT_EQ(io->SSLSocket(), nullptr);
    EXPECT_EQ(io->ReadLn(), u"220 plain");
    EXPECT_EQ(Exchange(*io, u"EHLO x"), u"250 plain EHLO x");
    EXPECT_EQ(Exchange(*io, u"STARTTLS"), u"220 go ahead");
    ASSERT_FALSE(io->InputBufferIsEmpty()) << "the injected line arrived with the answer";

    io->SetPassThrough(false);
    EXPECT_FALSE(io->PassThrough());
    EXPECT_TRUE(io->InputBufferIsEmpty());
    EXPECT_EQ(Exchange(*io, u"EHLO y"), u"250 EHLO y") << "not the injected line";
    EXPECT_EQ(Exchange(*io, u"QUIT"), u"221 bye");
    io->Close();
    const TTlsLineServer::TReport report = server->NextReport();
    EXPECT_EQ(report.Handshake, "ok");
    EXPECT_EQ(report.AppBytes, 14) << "only what was sent after the upgrade went through TLS";
}

// --- Data ------------------------------------------------------------------------------------

TEST_F(TlsHandlerTest, BytesTheLibraryAlreadyDecryptedAreReadWithoutWaitingForTheSocket)
{
    // A receive smaller than a record leaves the rest inside the library, where the
    // socket's readiness does not show it.
    auto server = Server();
    auto io = DispatchHandler();
    io->SetRecvBufferSize(16);
    io->SetReadTimeout(5000);
    Open(*io, server->Port());
    EXPECT_EQ(io->ReadLn(), u"220 sni=- version=TLSv1.3 reused=0");
    io->SetMaxLineLength(200000);
    io->WriteLn(u"LONG 100000");
    EXPECT_EQ(io->ReadLn(), String(100000, u'x'));
}

TEST_F(TlsHandlerTest, ALargeBufferedTransferArrivesIntact)
{
    auto server = Server();
    auto io = DispatchHandler();
    Open(*io, server->Port());
    io->ReadLn();
    TIdBytes data(4 << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>((i * 7 + i / 4096) & 0xFF);
    EXPECT_EQ(Exchange(*io, u"SINK " + IntToStr(static_cast<std::int64_t>(data.size()))), u"354 go");
    // As the message writer sends: buffered, flushed every 8192 bytes.
    io->WriteBufferOpen(8192);
    for (std::size_t offset = 0; offset < data.size(); offset += 1000)
        io->Write(data, static_cast<std::int32_t>(std::min<std::size_t>(1000, data.size() - offset)),
                  static_cast<std::int32_t>(offset));
    io->WriteBufferClose();
    EXPECT_EQ(io->ReadLn(), Format(u"250 %d %s", {std::int64_t(data.size()), LowerCase(Format(u"%x", {std::uint64_t(Crc32(data))}))}));
}

// --- Registry, clones, the accepting side ----------------------------------------------------

TEST(IdSSLIOHandlerSocketOpenSSL, IsRegisteredButNotTheDefault)
{
    EXPECT_TRUE(TIdSSLIOHandlerSocketOpenSSL::ClassRegistered());
    EXPECT_NE(dynamic_cast<TIdSSLIOHandlerSocketOpenSSL*>(
                  TIdIOHandler::MakeIOHandler<TIdSSLIOHandlerSocketBase>().get()),
              nullptr);
    auto fallback = TIdIOHandler::MakeDefaultIOHandler();
    EXPECT_EQ(dynamic_cast<TIdSSLIOHandlerSocketBase*>(fallback.get()), nullptr);
    EXPECT_NE(dynamic_cast<TIdIOHandlerStack*>(fallback.get()), nullptr);
}

TEST_F(TlsHandlerTest, ACloneResumesTheSessionOfItsParentAndReportsToIt)
{
    auto server = Server();
    auto io = DispatchHandler();
    io->SSLOptions().SetCipherList(u"HIGH");
    std::vector<String> ciphers;
    io->OnStatusInfo = [&](const String& AMsg) {
        if (TextStartsWith(AMsg, u"Cipher: "))
            ciphers.push_back(AMsg);
    };
    Open(*io, server->Port());
    EXPECT_EQ(io->ReadLn(), u"220 sni=- version=TLSv1.3 reused=0"); // the session ticket came with it

    std::unique_ptr<TIdSSLIOHandlerSocketBase> base = io->Clone();
    auto& clone = dynamic_cast<TIdSSLIOHandlerSocketOpenSSL&>(*base);
    EXPECT_EQ(clone.SSLOptions().CipherList(), u"HIGH");
    EXPECT_EQ(clone.SSLOptions().Method(), sslvSSLv23);
    clone.SetReadTimeout(10000);
    Open(clone, server->Port());
    EXPECT_EQ(clone.ReadLn(), u"220 sni=- version=TLSv1.3 reused=1");
    EXPECT_EQ(ciphers.size(), 2u) << "the clone's connection reported to the parent's event";
    clone.Close();
    io->Close();
}

TEST_F(TlsHandlerTest, TheAcceptingSideRunsTheServerHandshakeAndClosesWhenItFails)
{
    LoopbackListener listener;
    // A handler for an accepted connection: the socket is handed to its binding.
    const auto acceptWith = [&](TIdSSLIOHandlerSocketOpenSSL& peer) {
        ScopedFd accepted = listener.Accept();
        peer.Open(); // no host: open without a socket
        peer.Binding()->SetHandle(DuplicateSocket(accepted.Get()));
        peer.AfterAccept();
    };
    auto peer = MakeComponent<TIdSSLIOHandlerSocketOpenSSL>();
    peer->SetIsPeer(true);
    peer->SetReadTimeout(10000);
    peer->SSLOptions().SetMethod(sslvSSLv23);
    peer->SSLOptions().SetMode(sslmBoth);
    peer->SSLOptions().SetCertFile(U(Certs().ServerCert));
    peer->SSLOptions().SetKeyFile(U(Certs().ServerKey));

    auto client = DispatchHandler();
    std::thread connecting([&] {
        Open(*client, listener.Port());
        EXPECT_EQ(Exchange(*client, u"ola"), u"250 ola");
    });
    acceptWith(*peer);
    EXPECT_EQ(peer->ReadLn(), u"ola");
    peer->WriteLn(u"250 ola");
    connecting.join();
    EXPECT_EQ(peer->SSLSocket()->Cipher()->Version(), u"TLSv1.3");
    peer->Close();
    EXPECT_NE(peer->SSLContext(), nullptr) << "an accepting handler keeps its context";
    client->Close();

    // A client that does not speak TLS: the handshake fails and the handler closes.
    std::thread plain([&] {
        try {
            ScopedFd socket = ConnectLoopback(listener.Port());
            WriteAll(socket.Get(), "EHLO plain\r\n\r\n\r\n\r\n");
            ReadBytes(socket.Get(), 1 << 16); // until the peer closes
        } catch (const std::runtime_error&) {
            // The peer may well end this with a reset; the test looks at the peer.
        }
    });
    const auto e = Caught<EIdOSSLUnderlyingCryptoError>([&] { acceptWith(*peer); });
    EXPECT_TRUE(TextStartsWith(e.Message(), u"Error accepting connection with SSL.\r\n")) << e.what();
    EXPECT_FALSE(peer->Opened());
    EXPECT_FALSE(peer->Binding()->HandleAllocated());
    plain.join();
}
