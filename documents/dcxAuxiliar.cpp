/*
 * Translates state codes to siglas and back by scanning one constant table. The two searches
 * return a pointer to a row or null, which the public functions turn into an empty text, 0 or
 * false. Codes 90 and 91 and the sigla "EX" have no row, so separate tests handle them.
 */
#include "documents/dcxAuxiliar.h"

#include <array>
#include <string_view>

namespace {

struct UF {
    std::string_view sigla;
    int codigo;
};

constexpr std::array<UF, 27> kUFs{{
    {"AC", 12}, {"AL", 27}, {"AP", 16}, {"AM", 13}, {"BA", 29}, {"CE", 23}, {"DF", 53},
    {"ES", 32}, {"GO", 52}, {"MA", 21}, {"MT", 51}, {"MS", 50}, {"MG", 31}, {"PA", 15},
    {"PB", 25}, {"PR", 41}, {"PE", 26}, {"PI", 22}, {"RJ", 33}, {"RN", 24}, {"RS", 43},
    {"RO", 11}, {"RR", 14}, {"SC", 42}, {"SP", 35}, {"SE", 28}, {"TO", 17},
}};

// Authorities that are not states; both sign as the federal district where a sigla is needed.
constexpr int kOrgaoSuframa = 90;
constexpr int kOrgaoAmbienteNacional = 91;
constexpr std::string_view kSiglaExterior = "EX";

const UF* PorCodigo(int codigo) {
    for (const UF& uf : kUFs)
        if (uf.codigo == codigo)
            return &uf;
    return nullptr;
}

const UF* PorSigla(std::string_view sigla) {
    for (const UF& uf : kUFs)
        if (uf.sigla == sigla)
            return &uf;
    return nullptr;
}

bool OrgaoNacional(int codigo) {
    return codigo == kOrgaoSuframa || codigo == kOrgaoAmbienteNacional;
}

}  // namespace

AnsiString SiglaDaUF(int codigo) {
    const UF* uf = PorCodigo(codigo);
    return uf ? AnsiString(uf->sigla) : AnsiString();
}

// The national codes are tested before the table: 91 gives "DF", 35 gives "SP" and 99 gives an
// empty text.
AnsiString SiglaDoOrgao(int codigo) {
    return OrgaoNacional(codigo) ? AnsiString("DF") : SiglaDaUF(codigo);
}

int CodigoDaUF(const AnsiString& sigla) {
    const UF* uf = PorSigla(sigla);
    return uf ? uf->codigo : 0;
}

bool CodigoUFValido(int codigo) {
    return OrgaoNacional(codigo) || PorCodigo(codigo) != nullptr;
}

// A valid sigla need not have a code: "EX" passes here, yet CodigoDaUF gives 0 for it.
bool SiglaUFValida(const AnsiString& sigla) {
    return sigla == kSiglaExterior || PorSigla(sigla) != nullptr;
}
