/*
 * Checks the cache that keeps the last value read from PKCS#12 data, and the reader that extracts
 * key and certificate from such data. The cache is handed the bytes, the password and a reading
 * function, and calls that function only when the kept value does not serve. Counting readers show
 * when this happens; the reader proper is then run on a company file. Passwords go in through a
 * facade, from which Pkcs12Password is built.
 */
#include "security/Pkcs12.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <openssl/err.h>

#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace {

// A read value that records which read made it.
struct Lido {
    // The pointer makes the type movable but not copyable, so the cache can keep a value only by
    // moving it. An empty pointer stands for a read that gave nothing usable.
    std::unique_ptr<int> Leitura;
    explicit operator bool() const { return static_cast<bool>(Leitura); }
};

TEST(Pkcs12Cache, ReadsAgainOnlyWhenBytesOrPasswordChangeOrNothingUsableIsKept) {
    TDFeSSL SSL;
    Pkcs12Cache<Lido> Cache;
    int Leituras = 0;
    bool Usavel = true;
    // The count goes up before the outcome is decided, so an unusable read takes a number too: it
    // is the sixth, and the next usable one returns 7.
    const auto Ler = [&](std::string_view, const Pkcs12Password&) {
        ++Leituras;
        return Usavel ? Lido{std::make_unique<int>(Leituras)} : Lido{};
    };
    const auto Pedir = [&](const std::string& Dados, const std::string& Senha) {
        SSL.SetSenha(Senha);
        const Lido& Valor = Cache.Get(Dados, Pkcs12Password(SSL), Ler);
        return Valor ? *Valor.Leitura : 0;
    };

    struct Passo {
        const char* Caso;
        std::string Dados;
        std::string Senha;
        bool Usavel;
        int Leitura;  // the read whose value comes back; 0 when nothing usable
    };
    // The steps share one cache, so their order matters. "abd" with "4321" and "ab" with "d4321"
    // join to the same text, so comparing bytes and password run together would miss that change.
    // Returning to "abc" costs a fifth read because only the latest value is kept.
    const Passo kPassos[] = {
        {"first", "abc", "1234", true, 1},
        {"same bytes and password", "abc", "1234", true, 1},
        {"other bytes", "abd", "1234", true, 2},
        {"other password", "abd", "4321", true, 3},
        {"the bytes' end moved into the password", "ab", "d4321", true, 4},
        {"back to earlier bytes", "abc", "1234", true, 5},
        {"unusable read", "xyz", "1234", false, 0},
        {"after an unusable read", "xyz", "1234", true, 7},
    };
    for (const Passo& P : kPassos) {
        SCOPED_TRACE(P.Caso);
        // The reader captures this flag by reference, so it has to be set before the request.
        Usavel = P.Usavel;
        EXPECT_EQ(Pedir(P.Dados, P.Senha), P.Leitura);
    }
}

TEST(Pkcs12Cache, AReadThatThrowsLeavesNothingKeptAndIsTriedAgain) {
    TDFeSSL SSL;
    Pkcs12Cache<Lido> Cache;
    const Pkcs12Password Senha(SSL);
    const auto Le = [](std::string_view, const Pkcs12Password&) { return Lido{std::make_unique<int>(1)}; };
    Cache.Get("abc", Senha, Le);
    EXPECT_THROW(
        Cache.Get("abd", Senha,
                  [](std::string_view, const Pkcs12Password&) -> Lido { throw std::runtime_error("x"); }),
        std::runtime_error);
    // Even the good value read for "abc" is gone, so a failed read cannot leave another file's
    // contents behind.
    EXPECT_FALSE(Cache.Value());
    int Leituras = 0;
    Cache.Get("abd", Senha, [&](std::string_view, const Pkcs12Password&) {
        ++Leituras;
        return Lido{std::make_unique<int>(2)};
    });
    // The failure itself is not remembered either: the same bytes and password are read again.
    EXPECT_EQ(Leituras, 1);
}

TEST(ReadPkcs12, KeyAndCertificateUnderTheRightPasswordOnly) {
    const std::string Dados = testsupport::LerArquivo(testsupport::TestPkiFile("company.p12"));
    struct Caso {
        const char* Nome;
        std::string Dados;
        std::string Senha;
        bool Lido;
    };
    const Caso kCasos[] = {
        {"right password", Dados, std::string(testsupport::kTestPkiPassword), true},
        {"wrong password", Dados, "4321", false},
        {"not PKCS#12", "isto nao e um PFX", std::string(testsupport::kTestPkiPassword), false},
        {"cut short", Dados.substr(0, Dados.size() / 2), std::string(testsupport::kTestPkiPassword), false},
    };
    for (const Caso& C : kCasos) {
        SCOPED_TRACE(C.Nome);
        TDFeSSL SSL;
        SSL.SetSenha(C.Senha);
        const std::optional<Pkcs12Contents> Conteudo = ReadPkcs12(C.Dados, Pkcs12Password(SSL));
        // Failed reads may leave entries in OpenSSL's error queue for this thread; emptying it
        // keeps them out of the next row.
        ERR_clear_error();
        ASSERT_EQ(Conteudo.has_value(), C.Lido);
        if (Conteudo) {
            EXPECT_NE(Conteudo->Key, nullptr);
            EXPECT_NE(Conteudo->Certificate, nullptr);
        }
    }
}

}  // namespace
