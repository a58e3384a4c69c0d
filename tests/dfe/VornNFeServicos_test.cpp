/*
 * Compares an INI text built into the program with a hand-written model of it. The rows give the
 * content of the sections and ReferenceOrder gives their sequence; the two are kept apart and
 * checked against each other. Before each test the fixture loads the text, parses it and indexes
 * the rows by section name. Tests then look at the parsed form for keys and values, and at the raw
 * text for what parsing hides, such as repeated headers and comment lines. A change to the address
 * book usually needs the matching change in a row here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/IniFile.h"
#include "platform/Resources.h"

// The embedded address book checked against the reference below: which sections exist, in which
// order, with which keys and redirections. The addresses themselves are only checked for form.
namespace {

using Keys = std::vector<std::string>;

// This line and the next are searched for character by character, so the number of semicolons
// counts.
const char* const kNFeComment = ";;;;;;;;;;;;;; ENDERECOS DA NFe ;;;;;;;;;;;;;;;;";
const char* const kNFCeComment = ";;;;;;;;;;;;;; ENDERECOS DA NFCe ;;;;;;;;;;;;;;;;";

// The sequence is part of the reference, as ReferenceOrder builds the expected section order from
// it. It is not alphabetical (AP stands before AM, RS before RR), so sorting it would break the
// order test.
const Keys kStates = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
                      "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RS", "RR", "SC", "SE", "SP", "TO"};

// Key lists that several rows share or extend.
const Keys kNFeAM = {"RecepcaoEvento_1.00",       "NfeRecepcao_2.00",         "NfeRetRecepcao_2.00",
                     "NfeInutilizacao_2.00",      "NfeInutilizacao_3.10",     "NfeConsultaProtocolo_2.00",
                     "NfeConsultaProtocolo_3.10", "NfeStatusServico_2.00",    "NfeStatusServico_3.10",
                     "NfeConsultaCadastro_2.00",  "NfeConsultaCadastro_3.10", "NfeAutorizacao_3.10",
                     "NFeRetAutorizacao_3.10"};
// Key lists are compared as sequences, so the order inside them is the order in which the keys are
// written in the section.
const Keys kNFeBA = {"NfeRecepcao_2.00",          "NfeRetRecepcao_2.00",   "NfeInutilizacao_2.00",
                     "NfeConsultaProtocolo_2.00", "NfeStatusServico_2.00", "NfeConsultaCadastro_2.00",
                     "RecepcaoEvento_1.00",       "NfeInutilizacao_3.10",  "NfeConsultaProtocolo_3.10",
                     "NfeStatusServico_3.10",     "NfeAutorizacao_3.10",   "NFeRetAutorizacao_3.10"};
// The same twelve keys as kNFeBA in another order, which is why the two lists cannot be merged.
const Keys kNFeMS = {"RecepcaoEvento_1.00",       "NfeRecepcao_2.00",          "NfeRetRecepcao_2.00",
                     "NfeConsultaCadastro_2.00",  "NfeInutilizacao_2.00",      "NfeInutilizacao_3.10",
                     "NfeConsultaProtocolo_2.00", "NfeConsultaProtocolo_3.10", "NfeStatusServico_2.00",
                     "NfeStatusServico_3.10",     "NfeAutorizacao_3.10",       "NFeRetAutorizacao_3.10"};
const Keys kNFeRS = {"NfeAutorizacao_3.10",     "NFeRetAutorizacao_3.10",    "NfeInutilizacao_2.00",
                     "NfeInutilizacao_3.10",    "NfeConsultaProtocolo_2.00", "NfeConsultaProtocolo_3.10",
                     "NfeStatusServico_2.00",   "NfeStatusServico_3.10",     "RecepcaoEvento_1.00",
                     "NfeConsultaCadastro_2.00"};
// The pair of page addresses that the redirected NFCe states carry themselves, since the NFCe_SVRS
// rows they point to do not list them.
const Keys kQRCode = {"URL-QRCode", "URL-ConsultaNFCe"};
const Keys kNFCeRS = {"NfeAutorizacao_3.10",  "NFeRetAutorizacao_3.10", "NfeConsultaProtocolo_3.10",
                      "NfeInutilizacao_3.10", "NfeStatusServico_3.10",  "RecepcaoEvento_1.00",
                      "URL-QRCode",           "URL-ConsultaNFCe"};

// Works on a copy of the first list, so the shared constants stay as they are. The additions go to
// the end in their given order.
Keys Plus(Keys keys, const Keys& more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

// When the name to insert before is not in the list, find returns the end and the key is appended.
// For the CE row, the download key lands between NfeConsultaCadastro_3.10 and NfeAutorizacao_3.10,
// making fourteen keys out of thirteen.
Keys InsertedBefore(Keys keys, const std::string& before, const std::string& key) {
    keys.insert(std::find(keys.begin(), keys.end(), before), key);
    return keys;
}

// Drops each key named in the second list and keeps the order of the rest; a name that is not
// present is ignored. The NFe_PE_H row goes from thirteen keys to eleven.
Keys Without(Keys keys, const Keys& gone) {
    std::erase_if(keys, [&](const std::string& k) { return std::count(gone.begin(), gone.end(), k) > 0; });
    return keys;
}

// Swaps the name in place, so its position is kept, and changes nothing if the name is missing.
// The NFe_SP_H row uses it for a difference of one capital letter, which matters because the key
// lists are compared with regard to case.
Keys Replaced(Keys keys, const std::string& from, const std::string& to) {
    std::replace(keys.begin(), keys.end(), from, to);
    return keys;
}

// "NFe_" + each state + "_P", and so on.
Keys Names(const std::string& model, const Keys& authorities, const std::string& env) {
    // The spelling must match what ReferenceOrder builds, as the two are joined by section name.
    // The order of the result is free.
    Keys names;
    for (const std::string& a : authorities)
        names.push_back(model + "_" + a + "_" + env);
    return names;
}

// What one or more sections must contain. Usar names the section they redirect to, or is empty
// when they have no redirection. OwnKeys lists the other keys in written order and leaves Usar
// out. Both empty describes a header with nothing under it.
struct Row {
    Keys Sections;
    std::string Usar;
    Keys OwnKeys;
};

// Sections with the same content share a row.
std::vector<Row> ReferenceRows() {
    // States that redirect to SVRS and add nothing of their own. ES redirects there too but has
    // one key besides, so it has its own rows.
    const Keys nfeSvrsStates = {"AC", "AL", "AP", "DF", "PB", "PI", "RJ", "RN", "RO", "RR", "SC", "SE", "TO"};
    // States that redirect and carry the two page addresses. SC and TO redirect without them and
    // so stand in separate rows.
    const Keys nfceSvrsStates = {"AC", "AL", "AP", "BA", "DF", "ES", "MA", "PA",
                                 "PB", "PE", "PI", "RJ", "RN", "RO", "RR", "SE"};
    // Rows may stand in any order because tests reach them by section name or check them one at a
    // time. A section must appear in exactly one row: a second mention stops SetUp, and a missing
    // one fails the order test.
    return {
        {Names("NFe", nfeSvrsStates, "P"), "NFe_SVRS_P", {}},
        {Names("NFe", nfeSvrsStates, "H"), "NFe_SVRS_H", {}},
        {{"NFe_AM_P", "NFe_AM_H", "NFe_GO_P", "NFe_GO_H", "NFe_MG_H", "NFe_PE_P"}, "", kNFeAM},
        {{"NFe_BA_P", "NFe_BA_H", "NFe_SP_P"}, "", kNFeBA},
        {{"NFe_CE_P", "NFe_CE_H"}, "", InsertedBefore(kNFeAM, "NfeAutorizacao_3.10", "NfeDownloadNF_1.00")},
        {{"NFe_ES_P"}, "NFe_SVRS_P", {"NfeConsultaCadastro_2.00"}},
        {{"NFe_ES_H"}, "NFe_SVRS_H", {"NfeConsultaCadastro_2.00"}},
        {{"NFe_MA_P"}, "NFe_SVAN_P", {"NfeConsultaCadastro_2.00"}},
        {{"NFe_MA_H"}, "NFe_SVAN_H", {"NfeConsultaCadastro_2.0"}},
        {{"NFe_MG_P"},
         "",
         {"NfeRecepcao_2.00", "NfeRetRecepcao_2.00", "NfeInutilizacao_2.00", "NfeConsultaProtocolo_2.00",
          "NfeStatusServico_2.00", "NfeConsultaCadastro_2.00", "RecepcaoEvento_1.00", "NfeAutorizacao_3.10",
          "NFeRetAutorizacao_3.10"}},
        {{"NFe_MS_P"}, "", kNFeMS},
        {{"NFe_MS_H"},
         "",
         Plus(kNFeMS, {"NFeAutorizacao_4.00", "NFeRetAutorizacao_4.00", "NFeConsultaProtocolo_4.00",
                       "NFeStatusServico_4.00", "NFeInutilizacao_4.00", "RecepcaoEvento_4.00"})},
        {{"NFe_MT_P"},
         "",
         {"NfeRecepcao_2.00", "NfeRetRecepcao_2.00", "NfeInutilizacao_2.00", "NfeInutilizacao_3.10",
          "NfeConsultaProtocolo_2.00", "NfeConsultaProtocolo_3.10", "NfeStatusServico_2.00",
          "NfeStatusServico_3.10", "NfeConsultaCadastro_2.00", "RecepcaoEvento_1.00", "NfeAutorizacao_3.10",
          "NFeRetAutorizacao_3.10"}},
        {{"NFe_MT_H"},
         "",
         {"NfeRecepcao_2.00", "NfeRetRecepcao_2.00", "NfeInutilizacao_2.00", "NfeConsultaProtocolo_2.00",
          "NfeStatusServico_2.00", "RecepcaoEvento_1.00", "NfeConsultaCadastro_2.00", "NfeAutorizacao_3.10",
          "NFeRetAutorizacao_3.10"}},
        {{"NFe_PA_P"}, "NFe_SVAN_P", {}},
        {{"NFe_PA_H"}, "NFe_SVAN_H", {}},
        {{"NFe_PE_H"}, "", Without(kNFeAM, {"NfeConsultaCadastro_2.00", "NfeConsultaCadastro_3.10"})},
        {{"NFe_PR_P", "NFe_PR_H"},
         "",
         {"RecepcaoEvento_1.00", "NfeInutilizacao_3.10", "NfeConsultaProtocolo_3.10", "NfeStatusServico_3.10",
          "NfeConsultaCadastro_2.00", "NfeAutorizacao_3.10", "NFeRetAutorizacao_3.10"}},
        {{"NFe_RS_P", "NFe_RS_H", "NFe_SVRS_P", "NFe_SVRS_H"}, "", kNFeRS},
        {{"NFe_SP_H"}, "", Replaced(kNFeBA, "NfeAutorizacao_3.10", "NFeAutorizacao_3.10")},
        {{"NFe_SVAN_P", "NFe_SVAN_H"},
         "",
         {"RecepcaoEvento_1.00", "NfeRecepcao_2.00", "NfeRetRecepcao_2.00", "NfeInutilizacao_2.00",
          "NfeInutilizacao_3.10", "NfeConsultaProtocolo_2.00", "NfeConsultaProtocolo_3.10",
          "NfeStatusServico_2.00", "NfeStatusServico_3.10", "NfeDownloadNF_1.00", "NfeAutorizacao_3.10",
          "NFeRetAutorizacao_3.10"}},
        {{"NFe_SVC-AN_P", "NFe_SVC-AN_H"},
         "",
         {"RecepcaoEvento_1.00", "NfeRecepcao_2.00", "NfeRetRecepcao_2.00", "NfeConsultaProtocolo_2.00",
          "NfeConsultaProtocolo_3.10", "NfeStatusServico_2.00", "NfeStatusServico_3.10",
          "NfeAutorizacao_3.10", "NFeRetAutorizacao_3.10"}},
        {{"NFe_SVC-RS_P", "NFe_SVC-RS_H"},
         "",
         {"NfeAutorizacao_3.10", "NFeRetAutorizacao_3.10", "NfeInutilizacao_3.10",
          "NfeConsultaProtocolo_3.10", "NfeStatusServico_3.10", "RecepcaoEvento_1.00"}},
        {{"NFe_AN_P", "NFe_AN_H"},
         "",
         {"RecepcaoEvento_1.00", "NFeDistribuicaoDFe_1.01", "NfeConsultaDest_1.01", "NfeDownloadNF_1.00"}},

        {Names("NFCe", nfceSvrsStates, "P"), "NFCe_SVRS_P", kQRCode},
        {Names("NFCe", nfceSvrsStates, "H"), "NFCe_SVRS_H", kQRCode},
        {{"NFCe_AM_P", "NFCe_AM_H"},
         "",
         {"NfeAutorizacao_3.10", "NFeRetAutorizacao_3.10", "NfeConsultaProtocolo_3.10", "NfeRecepcao_3.10",
          "RecepcaoEvento_1.00", "NfeStatusServico_3.10", "NfeRetRecepcao_3.10", "NfeInutilizacao_3.10",
          "AdministrarCSCNFCe_1.00", "URL-QRCode", "URL-ConsultaNFCe"}},
        {{"NFCe_CE_P", "NFCe_MG_P", "NFCe_MG_H", "NFCe_SVAN_P", "NFCe_SVAN_H"}, "", {}},
        {{"NFCe_CE_H"},
         "",
         {"NfeAutorizacao_3.10", "NFeRetAutorizacao_3.10", "NfeConsultaProtocolo_3.10",
          "NfeInutilizacao_3.10", "NfeStatusServico_3.10", "NfeConsultaCadastro_3.10", "RecepcaoEvento_1.00",
          "URL-QRCode", "URL-ConsultaNFCe"}},
        {{"NFCe_GO_P", "NFCe_GO_H"},
         "",
         Plus(kNFeAM, {"AdministrarCSCNFCe_1.00", "URL-QRCode", "URL-ConsultaNFCe"})},
        {{"NFCe_MS_P", "NFCe_MS_H"},
         "",
         {"NfeAutorizacao_3.10", "NFeRetAutorizacao_3.10", "RecepcaoEvento_1.00", "NfeInutilizacao_3.10",
          "NfeConsultaProtocolo_3.10", "NfeStatusServico_3.10", "NfeConsultaCadastro_3.10", "URL-QRCode",
          "URL-ConsultaNFCe"}},
        {{"NFCe_MT_P", "NFCe_MT_H"},
         "",
         {"NfeAutorizacao_3.10", "NFeRetAutorizacao_3.10", "NfeInutilizacao_3.10", "RecepcaoEvento_1.00",
          "NfeStatusServico_3.10", "NfeConsultaProtocolo_3.10", "URL-QRCode", "URL-ConsultaNFCe"}},
        {{"NFCe_PR_P", "NFCe_PR_H", "NFCe_RS_P", "NFCe_RS_H"}, "", kNFCeRS},
        {{"NFCe_SC_P", "NFCe_TO_P"}, "NFCe_SVRS_P", {}},
        {{"NFCe_SC_H", "NFCe_TO_H"}, "NFCe_SVRS_H", {}},
        {{"NFCe_SP_P", "NFCe_SP_H"},
         "",
         {"NfeInutilizacao_3.10", "NfeConsultaProtocolo_3.10", "NfeStatusServico_3.10",
          "NfeConsultaCadastro_3.10", "RecepcaoEvento_1.00", "NfeAutorizacao_3.10", "NFeRetAutorizacao_3.10",
          "URL-QRCode", "URL-ConsultaNFCe", "EventoEPEC_1.00"}},
        {{"NFCe_SVRS_P", "NFCe_SVRS_H"},
         "",
         {"NfeAutorizacao_3.10", "NFeRetAutorizacao_3.10", "NfeInutilizacao_3.10",
          "NfeConsultaProtocolo_3.10", "NfeStatusServico_3.10", "RecepcaoEvento_1.00"}},
    };
}

// Model, then authority, then environment with P before H: NFe_AC_P, NFe_AC_H, NFe_AL_P and so on.
// NFe has 27 states and 5 shared authorities, NFCe has 27 and 2, which makes 64 + 58 = 122 names.
Keys ReferenceOrder() {
    Keys order;
    for (const char* model : {"NFe", "NFCe"}) {
        Keys authorities = kStates;
        // The string_view makes this a comparison of text; comparing two character pointers would
        // compare addresses.
        if (std::string_view(model) == "NFe")
            authorities.insert(authorities.end(), {"SVAN", "SVRS", "SVC-AN", "SVC-RS", "AN"});
        else
            authorities.insert(authorities.end(), {"SVAN", "SVRS"});
        for (const std::string& a : authorities)
            for (const char* env : {"P", "H"})
                order.push_back(std::string(model) + "_" + a + "_" + env);
    }
    return order;
}

// Keys whose authority publishes no address: present, deliberately empty.
const std::set<std::string> kUnpublished = {"NFe_MA_P/NfeConsultaCadastro_2.00",
                                            "NFe_MA_H/NfeConsultaCadastro_2.0"};

// Picks the keys whose values are held to the looser page form instead of the https rule for
// services. The match is exact, including case.
bool IsConsumerQueryKey(const std::string& key) {
    return key == "URL-QRCode" || key == "URL-ConsultaNFCe";
}

// Consumer pages are kept as the states print them: http, https or a bare host and path.
bool IsPageAddress(std::string value) {
    // rfind with position 0 looks just at the start of the text. The value is a copy, so erasing
    // the scheme does not touch the caller's string.
    for (const char* scheme : {"http://", "https://"})
        if (value.rfind(scheme, 0) == 0)
            value.erase(0, std::string_view(scheme).size());
    // What remains needs a host with a dot before its first slash. "a.b/c" passes; "a.b" has no
    // slash, "/a.b" has an empty host, and "a/b.c" has its dot only in the path. A "://" left
    // anywhere fails as well, even inside a query part.
    const std::size_t slash = value.find('/');
    return slash != std::string::npos && slash > 0 && value.substr(0, slash).find('.') != std::string::npos &&
           value.find("://") == std::string::npos;
}

class EmbeddedAddressBook : public ::testing::Test {
protected:
    // Runs anew before each test. The text is kept next to the parsed form because some tests need
    // the lines as written.
    void SetUp() override {
        text = std::string(platform::LoadResource("VornNFeServicos"));
        ini.SetText(text);
        rows = ReferenceRows();
        // The loop variable has to be a reference: the address of a copy would be stored below and
        // dangle after the iteration.
        for (const Row& row : rows)
            for (const std::string& section : row.Sections) {
                // A fatal failure in SetUp keeps the test body from running, so no test works with
                // an ambiguous reference.
                ASSERT_EQ(reference.count(section), 0u) << section << " is in two rows of the reference";
                reference[section] = &row;
            }
    }

    std::string text;
    platform::TIniFile ini;
    std::vector<Row> rows;
    // Points into the elements of rows, so rows must not grow or be reassigned once this is
    // filled.
    std::map<std::string, const Row*> reference;
};

TEST_F(EmbeddedAddressBook, SectionsFollowTheReferenceOrder) {
    const Keys order = ReferenceOrder();
    // Pins the generated list itself, so a state dropped from kStates cannot quietly shorten the
    // expectation.
    ASSERT_EQ(order.size(), 122u);
    // Equal sizes together with the loop below show that rows and order name the same sections; a
    // row for an unknown section would make the sizes differ.
    EXPECT_EQ(reference.size(), order.size()) << "every section in the order has one row, and no more";
    for (const std::string& section : order)
        EXPECT_EQ(reference.count(section), 1u) << section;

    // Headers without keys are expected here too, although SectionExists denies them.
    const std::vector<AnsiString> sections = ini.ReadSections();
    EXPECT_EQ(sections, order);

    // The headers as written: the reader merges a repeated one, so it cannot show a duplicate.
    Keys headers;
    // In "[NFe_AC_P]" the closing bracket is at index 9, so eight characters are taken from index
    // 1. Lines that do not begin with a bracket are passed over.
    for (const AnsiString& line : platform::SplitLines(text))
        if (line.starts_with('['))
            headers.push_back(line.substr(1, line.find(']') - 1));
    EXPECT_EQ(headers, order);
}

TEST_F(EmbeddedAddressBook, EachSectionHoldsExactlyTheReferenceKeysAndRedirection) {
    for (const std::string& section : ReferenceOrder()) {
        SCOPED_TRACE(section);
        // at throws when a section has no row, which ends the test as failed instead of following
        // a null pointer.
        const Row& row = *reference.at(section);
        Keys own = ini.ReadSection(section);
        // Noted before Usar is taken out of the list. Its place among the keys is not compared in
        // this test.
        const bool hasUsar = std::count(own.begin(), own.end(), "Usar") > 0;
        std::erase(own, "Usar");
        EXPECT_EQ(own, row.OwnKeys);
        // Presence is checked apart from the value, because the read below falls back to empty
        // text and would treat a missing Usar and an empty one alike.
        EXPECT_EQ(hasUsar, !row.Usar.empty());
        EXPECT_EQ(ini.ReadString(section, "Usar", ""), row.Usar);
        // A section counts as existing when it has at least one key, its own or Usar; a bare
        // header such as NFCe_CE_P does not.
        EXPECT_EQ(ini.SectionExists(section), !row.OwnKeys.empty() || !row.Usar.empty());
    }
}

// Redirection goes one step and no further: NFe_AC_P leads to NFe_SVRS_P, which has no Usar
// itself. This also rules out circles. Rows that share a target check it again, which does no
// harm.
TEST_F(EmbeddedAddressBook, RedirectionsLeadToSectionsThatServeWithoutFurtherRedirection) {
    for (const Row& row : rows) {
        if (row.Usar.empty())
            continue;
        SCOPED_TRACE(row.Usar);
        EXPECT_TRUE(ini.SectionExists(row.Usar));
        EXPECT_EQ(ini.ReadString(row.Usar, "Usar", ""), "");
    }
}

TEST_F(EmbeddedAddressBook, ServiceAddressesAreHttpsAndQueryAddressesAreFilled) {
    for (const std::string& section : ReferenceOrder())
        for (const std::string& key : ini.ReadSection(section)) {
            // Usar holds a section name, not an address.
            if (key == "Usar")
                continue;
            SCOPED_TRACE(section + "/" + key);
            // The fallback differs from empty text, so a key that cannot be read is not mistaken
            // for one left empty on purpose.
            const std::string value = ini.ReadString(section, key, "<absent>");
            EXPECT_EQ(value.find_first_of(" \t\"'"), std::string::npos);
            // Has to come first, as an empty value would fail both of the other checks. Once such
            // a key gets an address, its entry must leave kUnpublished.
            if (kUnpublished.count(section + "/" + key)) {
                EXPECT_EQ(value, "");
            } else if (IsConsumerQueryKey(key)) {
                EXPECT_TRUE(IsPageAddress(value)) << value;
            } else {
                EXPECT_EQ(value.rfind("https://", 0), 0u);
                // The sample is 17 characters long, so a value needs at least 18; a bare scheme or
                // a very short host is not enough.
                EXPECT_GT(value.size(), std::string("https://x.gov.br/").size());
            }
        }
}

TEST_F(EmbeddedAddressBook, CommentLinesOpenEachModel) {
    // The line feed is part of the match: the text must begin with exactly this line, and a
    // carriage return at its end would fail.
    EXPECT_EQ(text.rfind(std::string(kNFeComment) + "\n", 0), 0u);
    const std::size_t nfce = text.find(kNFCeComment);
    ASSERT_NE(nfce, std::string::npos);
    // The first NFCe header of all must be the one for AC. With the two checks below, this places
    // the NFCe comment after the last NFe header and before the first NFCe one.
    EXPECT_EQ(text.find("[NFCe_"), text.find("[NFCe_AC_P]"));
    EXPECT_GT(text.find("[NFCe_AC_P]"), nfce);
    EXPECT_LT(text.rfind("[NFe_"), nfce);
}

// Covers the irregular entries that a tidy-up would be tempted to even out. The last comparison
// gives its two reads different fallbacks, so it fails if neither finds the key instead of
// matching two empty results.
TEST_F(EmbeddedAddressBook, SpecialSectionsReadAsTheLookupsNeed) {
    // The one-decimal key stays as written, so a scan for the stem sees version 2.0.
    EXPECT_EQ(ini.ReadSection("NFe_MA_H"), (Keys{"Usar", "NfeConsultaCadastro_2.0"}));
    // The version is part of the key's name and is not compared as a number, so 2.0 and 2.00 are
    // different keys.
    EXPECT_FALSE(ini.ValueExists("NFe_MA_H", "NfeConsultaCadastro_2.00"));
    // A header without keys counts as missing.
    for (const char* empty : {"NFCe_CE_P", "NFCe_MG_P", "NFCe_MG_H", "NFCe_SVAN_P", "NFCe_SVAN_H"})
        EXPECT_FALSE(ini.SectionExists(empty)) << empty;
    // Names are matched without regard to case, as the lookups ask for NfeRetAutorizacao.
    EXPECT_EQ(ini.ReadString("nfe_rs_p", "NfeRetAutorizacao_3.10", ""),
              ini.ReadString("NFe_RS_P", "NFeRetAutorizacao_3.10", "<absent>"));
}

TEST_F(EmbeddedAddressBook, NationalServicesOfTheDownloadWorkflow) {
    // These addresses are compared in full, where the other tests look at their form. Listing both
    // environments catches a P address placed under H, which would still be well formed.
    struct Case {
        const char* Section;
        const char* Key;
        const char* Url;
    };
    const Case cases[] = {
        {"NFe_AN_P", "RecepcaoEvento_1.00",
         "https://www.nfe.fazenda.gov.br/RecepcaoEvento/RecepcaoEvento.asmx"},
        {"NFe_AN_P", "NfeDownloadNF_1.00", "https://www.nfe.fazenda.gov.br/NfeDownloadNF/NfeDownloadNF.asmx"},
        {"NFe_AN_H", "RecepcaoEvento_1.00",
         "https://hom.nfe.fazenda.gov.br/RecepcaoEvento/RecepcaoEvento.asmx"},
        {"NFe_AN_H", "NfeDownloadNF_1.00", "https://hom.nfe.fazenda.gov.br/NfeDownloadNF/NfeDownloadNF.asmx"},
    };
    // A missing key reads as empty text and so shows up as a mismatch, labelled with its section
    // and key.
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, ""), c.Url) << c.Section << "/" << c.Key;
}

}  // namespace
