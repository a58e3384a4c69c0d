// The queue of summaries waiting for their "Ciência da Operação": keys read from untrusted documents,
// and a file that never makes a key be sent twice nor loses one still to send.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mailbox/ManifestQueue.h"
#include "support/PastaDeTeste.h"

namespace {

const std::string kKey = "43261211222333000181550010000000011000092763";
const std::string kOther = "43261211222333000181550010000000021000171954";

TEST(ManifestQueueTest, KeysAreTakenOnlyWhereTheDocumentHoldsAValidOne) {
    const struct {
        const char* Name;
        std::string Document;
        std::string Summary;
        std::string Invoice;
    } Cases[] = {
        {"summary", "<resNFe><chNFe>" + kKey + "</chNFe></resNFe>", kKey, ""},
        {"wrong check digit", "<resNFe><chNFe>" + kKey.substr(0, 43) + "4</chNFe></resNFe>", "", ""},
        {"separators", "<resNFe><chNFe>43-" + kKey.substr(2) + "</chNFe></resNFe>", "", ""},
        {"path in the key", "<resNFe><chNFe>../" + kKey + "</chNFe></resNFe>", "", ""},
        {"no end", "<resNFe><chNFe>" + kKey, "", ""},
        // An invoice names the invoices it refers to before its own protocol.
        {"invoice",
         "<nfeProc><NFe><refNFe><chNFe>" + kOther + "</chNFe></refNFe></NFe><protNFe><chNFe>" + kKey +
             "</chNFe></protNFe></nfeProc>",
         kOther, kKey},
    };
    for (const auto& Case : Cases) {
        EXPECT_EQ(SummaryKey(Case.Document), Case.Summary) << Case.Name;
        EXPECT_EQ(InvoiceKey(Case.Document), Case.Invoice) << Case.Name;
    }
}

TEST(ManifestQueueTest, TheFileKeepsWhatIsWaitingAndDropsLinesItCannotRead) {
    testsupport::PastaDeTeste Pasta("manifest-queue");
    const std::filesystem::path File = Pasta.Caminho() / "ciencia.txt";
    std::filesystem::create_directories(Pasta.Caminho());
    std::ofstream(File) << kKey << " pendente\n"
                        << kOther << " recusada\n"
                        << "garbage\n"
                        << kKey.substr(1) << " pendente\n";
    ManifestQueue Queue(File);
    Queue.Load();
    EXPECT_EQ(Queue.Waiting(), std::vector<AnsiString>{kKey});
    EXPECT_FALSE(Queue.Add(kOther)) << "a refused key is not queued again";
    EXPECT_FALSE(Queue.Changed());

    Queue.Done(kKey);
    EXPECT_TRUE(Queue.Changed());
    Queue.Save();
    ManifestQueue Again(File);
    Again.Load();
    EXPECT_TRUE(Again.Waiting().empty());
    EXPECT_FALSE(Again.Add(kKey));
}

}  // namespace
