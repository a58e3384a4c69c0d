/*
 * Checks CPF, CNPJ and NF-e access key numbers by their length and modulo-11 check digits, keeping
 * no state between calls. CPF and CNPJ pass through a strict filter that refuses foreign
 * characters and then share one test of two trailing check digits. The access key is reduced with
 * SoDigitos instead, and its own check digit is combined with tests of the state code, the year
 * and month and the CNPJ inside it. ModeloDaChave relies on that full validation, while UFDaChave
 * reads the leading digits of a key without validating it.
 */
#include "documents/VornValidador.h"

#include <algorithm>
#include <string_view>

#include "documents/VornUtil.h"
#include "documents/dcxAuxiliar.h"

namespace {

// The digits of a document number written with the usual separators; empty when any other
// character appears.
AnsiString DigitosDoDocumento(const AnsiString& texto) {
    AnsiString digitos;
    for (const char c : texto) {
        // One foreign character discards the whole number instead of being skipped, so "12a3"
        // gives an empty text, not "123". Separators are accepted at any position.
        if (c >= '0' && c <= '9')
            digitos += c;
        else if (c != '.' && c != '/' && c != '-')
            return {};
    }
    return digitos;
}

int Digito(char c) {
    return c - '0';
}

// Modulo-11 check digit: remainder below 2 gives 0, otherwise 11 minus the remainder.
int DigitoModulo11(int soma) {
    // Remainders 0 and 1 would give 11 and 10, which do not fit in one digit. A sum of 25 leaves 3
    // and gives 8; a sum of 23 leaves 1 and gives 0.
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

// Weights 2 upwards from the right, restarting at 2 after `pesoMaximo`.
int DigitoVerificador(std::string_view digitos, int pesoMaximo) {
    int soma = 0;
    int peso = 2;
    for (auto it = digitos.rbegin(); it != digitos.rend(); ++it) {
        soma += Digito(*it) * peso;
        peso = peso == pesoMaximo ? 2 : peso + 1;
    }
    return DigitoModulo11(soma);
}

// Two check digits at the end of `digitos`, each over all digits before it.
bool DigitosVerificadoresCorretos(const AnsiString& digitos, std::size_t tamanho, int pesoMaximo) {
    // The length is tested first because the positions below count back from `tamanho`. For a CNPJ
    // the first check digit covers 12 digits and the second covers 13, the first check digit
    // included.
    if (digitos.size() != tamanho)
        return false;
    const std::string_view d(digitos);
    return DigitoVerificador(d.substr(0, tamanho - 2), pesoMaximo) == Digito(d[tamanho - 2]) &&
           DigitoVerificador(d.substr(0, tamanho - 1), pesoMaximo) == Digito(d[tamanho - 1]);
}

// Needed for CPF because repeated digits satisfy its check: eleven ones give sums of 54 and 65,
// both leaving 10 and so the digit 1. An empty text counts as all equal, without front() being
// called.
bool TodosIguais(const AnsiString& digitos) {
    return std::all_of(digitos.begin(), digitos.end(), [&](char c) { return c == digitos.front(); });
}

// Weights 2 to 9 repeating from the right, written out left to right for the 43 digits. The length
// of this text is also the length required of the key.
constexpr std::string_view kPesosChave = "4329876543298765432987654329876543298765432";

}  // namespace

bool CPFValido(const AnsiString& texto) {
    const AnsiString digitos = DigitosDoDocumento(texto);
    // CPF weights never restart, so the maximum is beyond the 10 digits covered.
    return digitos.size() == 11 && !TodosIguais(digitos) && DigitosVerificadoresCorretos(digitos, 11, 11);
}

bool CNPJValido(const AnsiString& texto) {
    const AnsiString digitos = DigitosDoDocumento(texto);
    // Fourteen zeros are refused separately: their sum is 0, so both check digits come out as 0
    // and would match.
    return digitos.size() == 14 && digitos != AnsiString(14, '0') &&
           DigitosVerificadoresCorretos(digitos, 14, 9);
}

bool DigitoChaveAcesso(const AnsiString& chave43, int& digito) {
    digito = 0;
    if (chave43.size() != kPesosChave.size() || !TextoNumerico(chave43))
        return false;
    int soma = 0;
    for (std::size_t i = 0; i < chave43.size(); ++i)
        soma += Digito(chave43[i]) * Digito(kPesosChave[i]);
    digito = DigitoModulo11(soma);
    return true;
}

// The year is not limited: "9912" passes, "2313" fails.
bool AAMMValido(const AnsiString& texto) {
    if (texto.size() != 4 || !TextoNumerico(texto))
        return false;
    const int mes = Digito(texto[2]) * 10 + Digito(texto[3]);
    return mes >= 1 && mes <= 12;
}

bool ChaveAcessoValida(const AnsiString& chave) {
    const AnsiString digitos = SoDigitos(chave);
    if (digitos.size() != 44)
        return false;
    int digito;
    if (!DigitoChaveAcesso(digitos.substr(0, 43), digito) || digito != Digito(digitos[43]))
        return false;
    const int uf = Digito(digitos[0]) * 10 + Digito(digitos[1]);
    // Counting from 1, digits 3-6 are the year and month and digits 7-20 the CNPJ. The length test
    // above keeps these cuts inside the text.
    return CodigoUFValido(uf) && AAMMValido(digitos.substr(2, 4)) && CNPJValido(digitos.substr(6, 14));
}

AnsiString ModeloDaChave(const AnsiString& chave) {
    return ChaveAcessoValida(chave) ? SoDigitos(chave).substr(20, 2) : AnsiString();
}

int UFDaChave(const AnsiString& chave) {
    // A short key does not fail: a single digit 7 gives 7, and no digits give 0.
    const AnsiString digitos = SoDigitos(chave).substr(0, 2);
    int uf = 0;
    for (const char c : digitos)
        uf = uf * 10 + Digito(c);
    return uf;
}
