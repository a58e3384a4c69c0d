#pragma once

#include <sys/types.h>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

class TVornNFe;

// The local stand-in of the national environment (tools/nfe-server), run as a program for tests.
namespace testsupport {

inline constexpr char kLocalEventsPath[] = "/RecepcaoEvento/RecepcaoEvento.asmx";
inline constexpr char kLocalDownloadPath[] = "/NfeDownloadNF/NfeDownloadNF.asmx";
inline constexpr char kLocalEvents4Path[] = "/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx";
inline constexpr char kLocalDistributionPath[] = "/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx";

// The server program beside the test executables.
std::string LocalNfeServerProgram();

// Writes test invoices of the issuer addressed to the recipient into the folder, signed by the test PKI's
// company (as the issuer) and server (as the authority) unless told otherwise; returns their keys.
std::vector<std::string> MakeTestInvoices(const std::filesystem::path& Folder, const std::string& Issuer,
                                          const std::string& Recipient, int Count, bool Signed = true);

// The server with the test PKI on a free port of 127.0.0.1, stopped with SIGTERM when the object goes.
class LocalNfeServer {
public:
    LocalNfeServer(const std::filesystem::path& Invoices, const std::vector<std::string>& Switches);
    ~LocalNfeServer();
    LocalNfeServer(const LocalNfeServer&) = delete;
    LocalNfeServer& operator=(const LocalNfeServer&) = delete;

    std::string Url(const std::string& Path) const;
    // The server's line per request so far ("POST <path> 200 client <name> distNSU cStat 138").
    std::string RequestLog() const;
    // How many of those lines hold the text.
    std::size_t CountRequests(const std::string& Text) const;
    // An address-book text whose national sections (today's services too) and the state's event service
    // name this server.
    std::string AddressBook(const std::string& StateSection) const;

private:
    pid_t FPid = -1;
    int FOutput = -1;
    int FPort = 0;
    std::filesystem::path FLog;

    std::string ReadLine();
};

// The component on the OpenSSL road with a certificate of the test PKI, pointed at the server by an
// address-book file, saving into Pasta/XMLS (invoices) and Pasta/XMLS/Temp (requests and answers), as
// the window lays its folders out.
void ApontarParaServidor(TVornNFe& Nfe, const LocalNfeServer& Server, const std::filesystem::path& Pasta,
                         const char* Certificado = "company.p12");

}  // namespace testsupport
