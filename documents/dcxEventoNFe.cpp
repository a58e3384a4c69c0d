/*
 * Supplies the derived values of an event: its conditions text, authority code, description and
 * type code. The authority and type code raise EventoException when nothing usable is found, so
 * callers need not test for 0 or an empty text.
 */
#include "documents/dcxEventoNFe.h"

#include <charconv>

#include "documents/VornDFeException.h"

namespace {

constexpr char kCondicoesDeUso[] =
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de "
    "1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, desde que "
    "o erro nao esteja relacionado com: I - as variaveis que determinam o valor do imposto tais como: base "
    "de "
    "calculo, aliquota, diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a correcao "
    "de "
    "dados cadastrais que implique mudanca do remetente ou do destinatario; III - a data de emissao ou de "
    "saida.";

// The first two characters of the key as a number; 0 when they are not one.
int OrgaoDaChave(const AnsiString& chave) {
    const std::string_view inicio = std::string_view(chave).substr(0, 2);
    int codigo = 0;
    // Both characters must be digits: "35" gives 35, while "3A" stops after the 3 and gives 0, as
    // does an empty key.
    const auto [fim, erro] = std::from_chars(inicio.data(), inicio.data() + inicio.size(), codigo);
    return erro == std::errc() && fim == inicio.data() + inicio.size() ? codigo : 0;
}

}  // namespace

void TDetEvento::SetxCondUso(const AnsiString& value) {
    // Setting an empty value brings back the standard text instead of blanking the field.
    xCondUso_ = value.empty() ? kCondicoesDeUso : value;
}

int TInfEvento::cOrgao() const {
    // An authority set explicitly wins over the key; 0 counts as not set.
    const int codigo = cOrgao_ != 0 ? cOrgao_ : OrgaoDaChave(chNFe);
    if (codigo == 0)
        throw EventoException(A("Campo cOrgao não informado"));
    return codigo;
}

AnsiString TInfEvento::descEvento() const {
    return TpEventoParaDescricao(tpEvento);
}

AnsiString TInfEvento::TipoEvento() const {
    const AnsiString codigo = TpEventoParaTexto(tpEvento);
    if (codigo.empty())
        throw EventoException(A("Tipo do Evento não Implementado!"));
    return codigo;
}
