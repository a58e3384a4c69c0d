// tarvix-cli sync against the local national environment, run as the timer and a user run it: nothing
// the authority delivered is lost, and nothing the program does draws a 656.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "mailbox/MailboxState.h"
#include "support/CliProgram.h"
#include "support/LocalNfeServer.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Finished;
using testsupport::LocalNfeServer;

const std::string kCNPJ(testsupport::kTestPkiCNPJ);
const std::string kIssuer = "11222333000181";
// Without leap days, which is near enough: the clock test only needs a time far beyond the hour.
constexpr long long kYear = 365LL * 24 * 3600;

// Every line is a JSON object; the last one is the result.
std::vector<QJsonObject> JsonLines(const std::string& Out) {
    // A line that does not parse fails the test but still adds an empty object, so the index of an
    // object stays the index of its line.
    std::vector<QJsonObject> Objects;
    for (const std::string& Line : testsupport::Lines(Out)) {
        QJsonParseError Error;
        const QJsonDocument Document = QJsonDocument::fromJson(QByteArray::fromStdString(Line), &Error);
        EXPECT_EQ(Error.error, QJsonParseError::NoError) << Line;
        EXPECT_TRUE(Document.isObject()) << Line;
        Objects.push_back(Document.object());
    }
    return Objects;
}

// Checks the shape of a --json run, any number of progress objects and then one result, and
// returns the result. With no output it returns an empty object, so the caller's comparisons fail
// instead of reading past the end.
QJsonObject Result(const Finished& Run) {
    const std::vector<QJsonObject> Objects = JsonLines(Run.Out);
    EXPECT_FALSE(Objects.empty()) << Run.Err;
    if (Objects.empty())
        return {};
    EXPECT_EQ(Objects.back()["type"].toString(), "result");
    // Stops before the last object, which is the result; with a single object the loop does not
    // run.
    for (std::size_t i = 0; i + 1 < Objects.size(); ++i)
        EXPECT_EQ(Objects[i]["type"].toString(), "progress");
    return Objects.back();
}

// A field that is missing or is no array also gives an empty list. A test that needs the field to
// be present has to ask isArray, as is done for "unverified".
std::vector<std::string> Texts(const QJsonValue& Array) {
    std::vector<std::string> Result;
    for (const QJsonValue& Value : Array.toArray())
        Result.push_back(Value.toString().toStdString());
    return Result;
}

// Three invoices are shared by the suite, and a test that needs more calls MakeInvoices.
// Everything a run writes goes under Base(), the test's own folder, so a test that tries several
// set-ups empties it between them and the next run starts with no state and no documents.
class SyncCliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Invoices = MakeInvoices("3", 3); }
    static void TearDownTestSuite() {
        for (const fs::path& Folder : Made)
            fs::remove_all(Folder);
    }

    // Makes a folder of invoices for a server to deliver, and notes its keys under the folder's
    // path. The folder goes into Made, so the end of the suite removes it whichever test asked for
    // it. The process id in the name keeps test processes running side by side apart.
    static fs::path MakeInvoices(const std::string& Name, int Count) {
        const fs::path Folder =
            fs::temp_directory_path() / ("tarvix-sync-invoices-" + Name + "-" + std::to_string(::getpid()));
        fs::remove_all(Folder);
        fs::create_directories(Folder);
        Keys[Folder] = testsupport::MakeTestInvoices(Folder, kIssuer, kCNPJ, Count);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return the folder.
        EXPECT_EQ(Keys[Folder].size(), static_cast<std::size_t>(Count));
        Made.push_back(Folder);
        return Folder;
    }

    // The common options naming the test PKI, an address book of the server and the test folder.
    std::vector<std::string> Arguments(const LocalNfeServer& Server, std::vector<std::string> Rest) {
        // Made again on each call, since several tests remove Base() between runs; without the
        // folder the address book could not be written.
        fs::create_directories(Base());
        const fs::path Book = Base() / "VornNFeServicos.ini";
        std::ofstream(Book) << Server.AddressBook("NFe_RS_H");
        std::vector<std::string> Args = {"--pfx",          testsupport::TestPkiFile("company.p12").string(),
                                         "--ca-bundle",    testsupport::TestPkiFile("ca-bundle.pem").string(),
                                         "--address-book", Book.string(),
                                         "--environment",  "homologation",
                                         "--folder",       Base().string()};
        Args.insert(Args.end(), Rest.begin(), Rest.end());
        return Args;
    }
    // XDG_DATA_HOME points into the test folder, so a program that ignored --folder would not
    // touch the user's own data, and a test can look there to see that nothing was written.
    std::vector<std::string> Environment() const {
        return {"TARVIX_PFX_PASSWORD=" + std::string(testsupport::kTestPkiPassword),
                "XDG_DATA_HOME=" + (Base() / "data").string()};
    }
    Finished Sync(const LocalNfeServer& Server, std::vector<std::string> Options) {
        std::vector<std::string> Rest = {"sync"};
        Rest.insert(Rest.end(), Options.begin(), Options.end());
        return testsupport::RunCli(Arguments(Server, Rest), Environment());
    }

    const fs::path& Base() const { return Pasta.Caminho(); }
    // --folder holds the state too.
    fs::path State() const { return Base() / ("nsu-" + kCNPJ + "-2.ini"); }
    fs::path Xmls() const { return Base() / "XMLS"; }
    // Counts the files directly in Folder whose names end in End, not those in its subfolders. For
    // XMLS the name must start with "XMLS/" and have no slash from position 5 on, so
    // "XMLS/Eventos/a.xml" is left out. This needs Arquivos() to give paths relative to Base().
    std::size_t Files(const fs::path& Folder, const std::string& End) const {
        std::size_t Count = 0;
        for (const std::string& Name : Pasta.Arquivos())
            Count += Name.starts_with(fs::relative(Folder, Base()).string() + "/") && Name.ends_with(End) &&
                     Name.find('/', fs::relative(Folder, Base()).string().size() + 1) == std::string::npos;
        return Count;
    }

    static inline fs::path Invoices;
    // The keys of each folder, looked up by the path MakeInvoices returned.
    static inline std::map<fs::path, std::vector<std::string>> Keys;
    static inline std::vector<fs::path> Made;
    testsupport::PastaDeTeste Pasta{"tarvix-sync"};
};

TEST_F(SyncCliTest, EventsAreKeptInTheirOwnFolderAndSurviveTheNextStarts) {
    LocalNfeServer Server(Invoices, {});
    const std::string Key = Keys[Invoices][0];
    // Gives the test an event on disk before the mailbox is read. Just one of the three keys is
    // downloaded, which is why the end of the test finds one whole invoice beside three summaries.
    const Finished Download =
        testsupport::RunCli(Arguments(Server, {"--current-services", "download", Key}), Environment());
    ASSERT_NE(Download.Exit, 2) << Download.Err;
    EXPECT_EQ(Files(Xmls() / "Eventos", "-procEventoNFe.xml"), 1u) << "the manifest's receipt";

    // The mailbox brings the summaries, the invoice (with its DANFE beside it) and its event.
    const Finished First = Sync(Server, {"--danfe"});
    ASSERT_EQ(First.Exit, 0) << First.Err;
    EXPECT_EQ(Files(Xmls(), "-nfe.pdf"), 1u) << First.Err;
    EXPECT_TRUE(testsupport::LerArquivo(Xmls() / (Key + "-nfe.pdf")).starts_with("%PDF-")) << First.Err;
    // Still one: the event the mailbox delivers does not become a second file beside the receipt
    // kept by the download.
    EXPECT_EQ(Files(Xmls() / "Eventos", "-procEventoNFe.xml"), 1u);
    EXPECT_EQ(Files(Xmls() / "Temp", "-procEventoNFe.xml"), 0u);

    // Later starts of the program, with no query, clean up and keep every document.
    for (int Start = 0; Start < 2; ++Start) {
        const Finished Later = Sync(Server, {});
        EXPECT_EQ(Later.Exit, 0) << Later.Err;
        EXPECT_NE(Later.Out.find("Nenhuma consulta feita"), std::string::npos) << Later.Out;
    }
    EXPECT_EQ(Files(Xmls() / "Eventos", "-procEventoNFe.xml"), 1u);
    EXPECT_EQ(Files(Xmls(), "-nfe.xml"), 1u);
    EXPECT_EQ(Files(Xmls() / "Resumos", "-resNFe.xml"), 3u);
}

// Follows one bad document through three runs: kept and listed by the first, reported by the
// second without a query, and replaced by a readable copy in the third, which asks for that NSU
// alone.
TEST_F(SyncCliTest, AnUnreadableDocumentIsKeptRawReportedOnEveryRunAndFetchedAgainByItsNsu) {
    LocalNfeServer Server(Invoices, {"--hostile", "bad-crc"});
    const std::string NSU = "000000000000001";
    const fs::path Raw = Xmls() / "Pendentes" / ("nsu-" + kCNPJ + "-2-NSU" + NSU + "-docZip.xml");
    const fs::path List = Xmls() / "Pendentes" / ("nsu-" + kCNPJ + "-2-pendentes.txt");

    const Finished First = Sync(Server, {"--json"});
    EXPECT_EQ(First.Exit, 1) << First.Err;
    const QJsonObject Outcome = Result(First);
    // The run reached the end of the mailbox although one of three documents was not saved. The
    // loss shows in the exit code and the lists, not in the outcome.
    EXPECT_EQ(Outcome["outcome"].toString(), "up-to-date");
    EXPECT_EQ(Outcome["saved"].toInt(), 2);
    // Here both lists hold the same NSU, but "notSaved" belongs to this run, while "pending" is
    // carried on until the document is fetched.
    EXPECT_EQ(Texts(Outcome["notSaved"]), std::vector<std::string>{NSU});
    EXPECT_EQ(Texts(Outcome["pending"]), std::vector<std::string>{NSU});
    EXPECT_TRUE(Outcome["unverified"].isArray());
    EXPECT_EQ(Outcome["cStat"].toInt(), 138);
    EXPECT_TRUE(Outcome["nextQuery"].toString().contains('T'));
    // Kept as it came, and listed.
    const std::string Kept = testsupport::LerArquivo(Raw);
    EXPECT_TRUE(Kept.starts_with("<docZip NSU=\"" + NSU + "\" schema=\"resNFe_v1.01.xsd\">")) << Kept;
    EXPECT_NE(testsupport::LerArquivo(List).find(NSU + "\tresNFe_v1.01.xsd\t"), std::string::npos);

    // A run inside the hour asks nothing and still reports it, with the way to fetch it.
    const Finished Second = Sync(Server, {});
    EXPECT_EQ(Second.Exit, 1);
    EXPECT_NE(Second.Err.find("Documento pendente: NSU " + NSU), std::string::npos) << Second.Err;
    EXPECT_NE(Second.Err.find("tarvix-cli sync --nsu " + NSU), std::string::npos) << Second.Err;
    // Still the one query of the first run, so the report comes from what was kept on disk.
    EXPECT_EQ(Server.CountRequests("distNSU"), 1u) << Server.RequestLog();

    // The NSU may be given without its leading zeros. This goes out as consNSU, not distNSU, and
    // is done although the hour has not passed.
    const Finished Again = Sync(Server, {"--json", "--nsu", "1"});
    EXPECT_EQ(Again.Exit, 0) << Again.Err;
    const QJsonObject Fetched = Result(Again);
    EXPECT_EQ(Fetched["outcome"].toString(), "fetched");
    EXPECT_EQ(Fetched["saved"].toInt(), 1);
    EXPECT_TRUE(Texts(Fetched["pending"]).empty());
    EXPECT_EQ(Server.CountRequests("consNSU"), 1u);
    // Once the document is saved as a summary the raw copy goes, and the later exit 0 shows that
    // the list is clear too.
    EXPECT_FALSE(fs::exists(Raw));
    EXPECT_EQ(Files(Xmls() / "Resumos", "-resNFe.xml"), 3u);
    EXPECT_EQ(Sync(Server, {}).Exit, 0) << "nothing pending any more";
}

// A state file that cannot be read, inside the hour the authority counts: no query, so no 656, and the
// kept NSU does not fall back to 0 while a previous good state exists.
TEST_F(SyncCliTest, ADamagedStateInsideTheHourDrawsNoQuery) {
    // Each entry makes the damaged text out of the good one, so "cut" and "bit flip" work on a
    // state the program really wrote.
    const struct {
        const char* Name;
        std::string (*Damage)(const std::string&);
    } Damages[] = {
        {"empty", [](const std::string&) { return std::string(); }},
        {"garbage",
         [](const std::string&) {
             // The literal is split because a hex escape takes every hex digit that follows:
             // "\x7fELF" in one piece would read the E as part of the number.
             return std::string(
                 "\x7f"
                 "ELF\x01\x02 garbage\n");
         }},
        {"cut", [](const std::string& Text) { return Text.substr(0, Text.size() / 2); }},
        {"bit flip",
         [](const std::string& Text) {
             std::string Flipped = Text;
             // Changes one character and keeps the length, for example '0' (0x30) to '1' (0x31),
             // so neither the size nor the layout gives the damage away.
             Flipped[Flipped.find("ultNSU=") + 20] ^= 0x01;
             return Flipped;
         }},
    };
    for (const auto& Damage : Damages) {
        // One answer leaves no previous state; two answers leave one.
        for (const char* PageSize : {"50", "2"}) {
            SCOPED_TRACE(std::string(Damage.Name) + ", page size " + PageSize);
            fs::remove_all(Base());
            LocalNfeServer Server(Invoices, {"--page-size", PageSize});
            ASSERT_EQ(Sync(Server, {}).Exit, 0);
            // One query with a page of 50, two with a page of 2. The number is noted before the
            // damage, and the two runs after it must not raise it.
            const std::size_t Queries = Server.CountRequests("distNSU");
            // Read before the stream opens (and empties) the file.
            const std::string Damaged = Damage.Damage(testsupport::LerArquivo(State()));
            // Makes sure that the damage changed something; otherwise the checks below would pass
            // on a good file.
            ASSERT_NE(Damaged, testsupport::LerArquivo(State()));
            std::ofstream(State(), std::ios::binary | std::ios::trunc) << Damaged;

            // With a page of 2 the first answer ends at NSU 2 and the second at 3. The state after
            // the first is the one left to fall back on, hence the 2 expected below rather than 3.
            const bool Previous = std::string(PageSize) == "2";
            const Finished Run = Sync(Server, {"--json"});
            const QJsonObject Outcome = Result(Run);
            // With a good previous state the run goes on and just waits for the hour. Without one
            // it stops with exit 2 and names --reset as the way out.
            EXPECT_EQ(Run.Exit, Previous ? 0 : 2) << Run.Err;
            EXPECT_EQ(Outcome["outcome"].toString(), Previous ? "waiting" : "state-damaged");
            if (Previous) {
                EXPECT_EQ(Outcome["ultNSU"].toString(), "000000000000002");
            } else {
                EXPECT_NE(Outcome["message"].toString().toStdString().find("tarvix-cli sync --reset"),
                          std::string::npos);
            }
            // The user is warned in both cases, also when the previous state took over and the run
            // exits 0.
            EXPECT_FALSE(Texts(Outcome["warnings"]).empty());

            // Starting again on purpose still keeps the hour.
            const Finished Reset = Sync(Server, {"--json", "--reset"});
            EXPECT_EQ(Reset.Exit, 0) << Reset.Err;
            EXPECT_EQ(Result(Reset)["outcome"].toString(), "waiting");
            EXPECT_EQ(Server.CountRequests("distNSU"), Queries) << Server.RequestLog();
            EXPECT_EQ(Server.CountRequests("cStat 656"), 0u);
        }
    }
}

TEST_F(SyncCliTest, TwoSyncsStartedTogetherMakeOneSetOfQueries) {
    for (const bool Wait : {false, true}) {
        SCOPED_TRACE(Wait ? "--wait" : "no --wait");
        fs::remove_all(Base());
        // Needed here because StartCli is given output files inside this folder.
        fs::create_directories(Base());
        // Three answers a second apart: the second run starts while the first one asks.
        LocalNfeServer Server(Invoices, {"--page-size", "1", "--delay", "1"});
        // Calls StartCli itself rather than Sync, which would return only when the first run was
        // over.
        std::vector<std::string> Options = {"sync", "--json"};
        if (Wait)
            Options.push_back("--wait");
        std::vector<pid_t> Runs;
        for (int i = 0; i < 2; ++i)
            Runs.push_back(testsupport::StartCli(Arguments(Server, Options), Environment(),
                                                 (Base() / ("out" + std::to_string(i))).string(),
                                                 (Base() / ("err" + std::to_string(i))).string()));
        std::vector<int> Exits;
        for (const pid_t Run : Runs)
            Exits.push_back(testsupport::ExitStatus(Run));
        // Either process may come first, so exits and outcomes are sorted before they are
        // compared; which run won does not matter.
        std::sort(Exits.begin(), Exits.end());
        // Without --wait the second run gives up with 75, "busy". With it, the run waits for the
        // first to end, then finds the hour just begun and ends with 0, "waiting".
        EXPECT_EQ(Exits, (Wait ? std::vector<int>{0, 0} : std::vector<int>{0, 75}));
        std::vector<std::string> Outcomes;
        for (int i = 0; i < 2; ++i) {
            // Only Out is filled in, which is all that Result reads apart from the text of a
            // failure.
            Finished Run;
            Run.Out = testsupport::LerArquivo(Base() / ("out" + std::to_string(i)));
            Outcomes.push_back(Result(Run)["outcome"].toString().toStdString());
        }
        std::sort(Outcomes.begin(), Outcomes.end());
        EXPECT_EQ(Outcomes,
                  (std::vector<std::string>{Wait ? "up-to-date" : "busy", Wait ? "waiting" : "up-to-date"}));
        // Three answers of one document each: the number for a single run, so the second added
        // none.
        EXPECT_EQ(Server.CountRequests("distNSU"), 3u) << Server.RequestLog();
        EXPECT_EQ(Server.CountRequests("cStat 656"), 0u);
        const auto Kept = ParseMailboxState(testsupport::LerArquivo(State()));
        ASSERT_TRUE(Kept.has_value());
        EXPECT_EQ(Kept->ultNSU, 3u);
        EXPECT_FALSE(fs::exists(Base() / "data" / "tarvix")) << "the state follows --folder";
    }
}

// Another machine of the company asked within the hour: the authority refuses (656), which is exit 1,
// and this machine then keeps the hour too.
TEST_F(SyncCliTest, TheAuthoritysRefusalIsExitOneAndKeptForTheHour) {
    LocalNfeServer Server(Invoices, {});
    ASSERT_EQ(Sync(Server, {}).Exit, 0);
    // The other machine's run left no state here.
    for (const auto& Entry : fs::directory_iterator(Base()))
        if (Entry.path().filename().string().starts_with("nsu-"))
            fs::remove(Entry.path());
    const Finished Refused = Sync(Server, {"--json"});
    EXPECT_EQ(Refused.Exit, 1) << Refused.Err;
    const QJsonObject Outcome = Result(Refused);
    EXPECT_EQ(Outcome["outcome"].toString(), "blocked");
    EXPECT_EQ(Outcome["cStat"].toInt(), 656);
    // The refusal itself must have been saved with a time for the next query; otherwise this run
    // would ask again and the count of 656 would be 2.
    const Finished Later = Sync(Server, {"--json"});
    EXPECT_EQ(Result(Later)["outcome"].toString(), "waiting");
    EXPECT_EQ(Server.CountRequests("cStat 656"), 1u);
}

TEST_F(SyncCliTest, AClockThatWasYearsAheadDoesNotStallTheSync) {
    const long long Now = std::time(nullptr);
    // The next query written by a clock years ahead; the last answer then too, or before it went wrong.
    for (const long long LastAnswer : {Now + 10 * kYear, Now - 7200}) {
        SCOPED_TRACE(LastAnswer);
        fs::remove_all(Base());
        LocalNfeServer Server(Invoices, {});
        fs::create_directories(State().parent_path());
        TMailboxState Ahead;
        Ahead.NextQuery = static_cast<std::time_t>(Now + 10 * kYear);
        Ahead.LastAnswer = static_cast<std::time_t>(LastAnswer);
        std::ofstream(State()) << FormatMailboxState(Ahead);

        const Finished Run = Sync(Server, {"--json"});
        EXPECT_EQ(Run.Exit, 0) << Run.Err;
        const QJsonObject Outcome = Result(Run);
        EXPECT_EQ(Outcome["outcome"].toString(), "up-to-date");
        // All three documents come in the first run, so the wrong times neither delay the query
        // nor skip a document.
        EXPECT_EQ(Outcome["saved"].toInt(), 3);
        // The user is told that the stored time was more than an hour ahead.
        EXPECT_NE(Run.Err.find("mais de uma hora à frente"), std::string::npos) << Run.Err;
        EXPECT_EQ(Server.CountRequests("distNSU"), 1u);
    }
}

TEST_F(SyncCliTest, AMaxNsuThatStaysAheadStopsAtTheQueryCapAndTheNextRunGoesOn) {
    LocalNfeServer Server(Invoices, {"--hostile", "endless-nsu"});
    const Finished First = Sync(Server, {"--json", "--max-queries", "4"});
    EXPECT_EQ(First.Exit, 0) << First.Err;
    const std::vector<QJsonObject> Lines = JsonLines(First.Out);
    // Four queries give four progress objects, and the result makes five. Each answer moves ultNSU
    // on by one, so index 3, the fourth answer, stands at 4.
    ASSERT_EQ(Lines.size(), 5u) << First.Out;
    EXPECT_EQ(Lines[0]["cStat"].toInt(), 138);
    EXPECT_EQ(Lines[3]["ultNSU"].toString(), "000000000000004");
    EXPECT_EQ(Lines[4]["outcome"].toString(), "capped");
    EXPECT_EQ(Server.CountRequests("distNSU"), 4u);

    // Not at the end: the next run may ask at once, and goes on from where this one stopped.
    const Finished Next = Sync(Server, {"--json", "--max-queries", "2"});
    // Two more queries from 4 lead to 6. Had the first run stored an hour to wait, as it does at
    // the end of the mailbox, there would be none.
    EXPECT_EQ(Result(Next)["ultNSU"].toString(), "000000000000006");
    EXPECT_EQ(Server.CountRequests("distNSU"), 6u);
}

TEST_F(SyncCliTest, AnswersPastTheInflateBudgetOrTheDocumentCountFailCleanly) {
    // Twelve documents of 15 MiB each, a few KiB on the wire.
    const fs::path Many = MakeInvoices("fat", 12);
    {
        LocalNfeServer Server(Many, {"--hostile", "fat-docs"});
        const Finished Run = Sync(Server, {"--json"});
        EXPECT_EQ(Run.Exit, 1) << Run.Err;
        const QJsonObject Outcome = Result(Run);
        // Four documents of 15 MiB come to 60 MiB and are saved; the fifth would make 75. The
        // other eight are left pending.
        EXPECT_EQ(Outcome["saved"].toInt(), 4);
        EXPECT_EQ(Texts(Outcome["pending"]).size(), 8u);
        // The position moves past all twelve although eight were not saved, so from here on the
        // pending list is what remembers them.
        EXPECT_EQ(Outcome["ultNSU"].toString(), "000000000000012");
#if !defined(__SANITIZE_ADDRESS__)
        // All twelve inflated at once would take 180 MiB.
        EXPECT_LT(Run.MaxRssKiB, 160 * 1024);
#endif
        // One alone fits.
        const Finished Again = Sync(Server, {"--json", "--nsu", "000000000000012"});
        // Fetching one of the eight by its NSU saves it and leaves seven.
        EXPECT_EQ(Result(Again)["saved"].toInt(), 1) << Again.Err;
        EXPECT_EQ(Texts(Result(Again)["pending"]).size(), 7u);
    }
    // The second half needs a folder without state; the hour kept by the runs above would stop the
    // query.
    fs::remove_all(Base());
    LocalNfeServer Server(Invoices, {"--hostile", "many-docs"});
    const Finished Run = Sync(Server, {"--json"});
    EXPECT_EQ(Run.Exit, 2);
    EXPECT_NE(Run.Out.find("mais de 50 documentos"), std::string::npos) << Run.Out;
    // An answer with too many documents is refused as a whole: no summary is saved and no position
    // is stored, so the next run starts from the same place.
    EXPECT_FALSE(fs::exists(State()));
    EXPECT_EQ(Files(Xmls() / "Resumos", "-resNFe.xml"), 0u);
}

TEST_F(SyncCliTest, WaitUpToWaitsForTheAllowedTimeInsteadOfSkippingTheHour) {
    LocalNfeServer Server(Invoices, {});
    fs::create_directories(State().parent_path());
    TMailboxState Soon;
    // The last answer is 3598 seconds old, so the next query is allowed in two seconds. That
    // leaves the first run inside the hour and gives the second only a short wait.
    Soon.LastAnswer = std::time(nullptr) - 3598;
    Soon.NextQuery = Soon.LastAnswer + 3600;
    std::ofstream(State()) << FormatMailboxState(Soon);

    const Finished Early = Sync(Server, {"--json"});
    EXPECT_EQ(Result(Early)["outcome"].toString(), "waiting");
    EXPECT_EQ(Server.CountRequests("distNSU"), 0u);

    const Finished Waited = Sync(Server, {"--json", "--wait-up-to", "1"});
    EXPECT_EQ(Waited.Exit, 0) << Waited.Err;
    EXPECT_EQ(Result(Waited)["outcome"].toString(), "up-to-date");
    EXPECT_EQ(Server.CountRequests("distNSU"), 1u);
    EXPECT_EQ(Server.CountRequests("cStat 656"), 0u);
}

// kill -9 at any moment: the rerun ends with every document, each one whole.
TEST_F(SyncCliTest, AKillAtAnyMomentLosesNothing) {
    const fs::path Six = MakeInvoices("six", 6);
    // One document in each answer makes six steps at which a kill can fall. With a rest of 0
    // seconds the server does not refuse the reruns that follow each other at once.
    LocalNfeServer Server(Six, {"--page-size", "1", "--rest-seconds", "0"});
    // Rising delays, so that kills fall at different stages of a run. The folder is not emptied in
    // between: each run goes on from what the killed one left.
    for (const int Milliseconds : {40, 120, 250, 400, 600, 900, 1300}) {
        const pid_t Run = testsupport::StartCli(Arguments(Server, {"sync"}), Environment(),
                                                (Base() / "out").string(), (Base() / "err").string());
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
        ::kill(Run, SIGKILL);
        // Collects the killed process before the next one starts, so two never work in the folder
        // together.
        testsupport::ExitStatus(Run);
    }
    const Finished Last = Sync(Server, {"--json"});
    EXPECT_EQ(Last.Exit, 0) << Last.Err;
    EXPECT_EQ(Files(Xmls() / "Resumos", "-resNFe.xml"), 6u);
    for (const auto& Entry : fs::directory_iterator(Xmls() / "Resumos")) {
        const std::string Name = Entry.path().filename().string();
        // Names starting with a dot are not counted as documents, so one left behind by a kill is
        // no failure.
        if (Name.starts_with("."))
            continue;
        const std::string Text = testsupport::LerArquivo(Entry.path());
        // The first 44 characters of the name are the invoice's key. Finding them in the text and
        // the closing tag at the very end shows that the file holds the right document and was not
        // cut short.
        EXPECT_TRUE(Text.find(Name.substr(0, 44)) != std::string::npos && Text.ends_with("</resNFe>"))
            << Name;
    }
    const auto Kept = ParseMailboxState(testsupport::LerArquivo(State()));
    ASSERT_TRUE(Kept.has_value());
    EXPECT_EQ(Kept->ultNSU, 6u);
}

}  // namespace

// With --ciencia every summary becomes a whole invoice over two allowed queries; each key's manifest is
// sent once, and one sent again after a crash (the queue still says "pendente") is a duplicate, done.
TEST_F(SyncCliTest, CienciaTurnsEverySummaryIntoAnInvoiceAndSendsEachManifestOnce) {
    // HourPassed changes only the times kept on this machine. The server goes by the real clock,
    // so its own rest has to be 0 or the second run would draw a 656.
    LocalNfeServer Server(Invoices, {"--rest-seconds", "0"});
    const std::vector<std::string>& Sent = Keys[Invoices];
    const fs::path Queue = Base() / ("ciencia-" + kCNPJ + "-2.txt");
    const auto Events = [&Server] { return Server.CountRequests(testsupport::kLocalEvents4Path); };
    // The authority's hour, passed.
    const auto HourPassed = [this] {
        // Moves both times back by 3601 seconds, one more than the hour, and keeps the distance
        // between them. A failed ASSERT leaves only this lambda, not the test.
        auto Kept = ParseMailboxState(testsupport::LerArquivo(State()));
        ASSERT_TRUE(Kept.has_value());
        Kept->LastAnswer -= 3601;
        Kept->NextQuery -= 3601;
        std::ofstream(State()) << FormatMailboxState(*Kept);
    };

    const Finished First = Sync(Server, {"--json", "--ciencia"});
    ASSERT_EQ(First.Exit, 0) << First.Err;
    EXPECT_EQ(Result(First)["manifested"].toInt(), 3);
    EXPECT_EQ(Events(), 1u) << "the three in one request";
    // The first run has the summaries and registers the manifests, but the invoices arrive only
    // with the next query.
    EXPECT_EQ(Files(Xmls(), "-nfe.xml"), 0u);
    std::string Listed;
    for (const std::string& Key : Sent)
        Listed += Key + " registrada\n";
    // The whole file is compared, so the order counts as well: one line for each key, in the order
    // in which the invoices were made.
    EXPECT_EQ(testsupport::LerArquivo(Queue), Listed);

    // As if the run had died after sending and before saving: the key is asked again and is done.
    std::ofstream(Queue) << Sent[0] << " pendente\n"
                         << Sent[1] << " registrada\n"
                         << Sent[2] << " registrada\n";
    HourPassed();
    const Finished Second = Sync(Server, {"--json", "--ciencia"});
    ASSERT_EQ(Second.Exit, 0) << Second.Err << Second.Out;
    // Only the key marked "pendente" is sent again. The authority answers 573, and that still
    // counts as manifested and puts "registrada" back in the queue.
    EXPECT_EQ(Result(Second)["manifested"].toInt(), 1) << Second.Out;
    EXPECT_EQ(Server.CountRequests("573"), 1u) << Server.RequestLog();
    EXPECT_EQ(Files(Xmls(), "-nfe.xml"), 3u) << Second.Err;
    EXPECT_EQ(testsupport::LerArquivo(Queue), Listed);

    HourPassed();
    const Finished Third = Sync(Server, {"--ciencia"});
    EXPECT_EQ(Third.Exit, 0) << Third.Err;
    // One request from the first run and one from the second. With every key marked "registrada"
    // the third sends none, though it too was given --ciencia.
    EXPECT_EQ(Events(), 2u) << Server.RequestLog();
}
