/*
 * Checks, mostly with tables of cases, how the UTC offset of a date-time is found: from Easter and
 * carnival to the daylight-saving season, and from there to the offset of a state.
 * DeslocamentoFusoHorario answers according to the mode in the shared ConfiguracaoFusoHorario:
 * tzDCX works from state and date, tzManual returns the stored text, and a fresh configuration
 * follows the system. That configuration and the TZ variable are process-wide, so the fixture
 * resets both around its tests. The Easter test needs neither and stands outside the fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"

namespace {

// Sets TZ for one test and restores it afterwards, together with the shared configuration.
class FusoHorario : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied because a later setenv may invalidate the pointer from getenv. The
        // flag records that TZ existed, which an empty copy could not tell.
        if (const char* tz = std::getenv("TZ"))
            tzOriginal_ = tz, tinhaTz_ = true;
        ConfiguracaoFusoHorario() = TTimeZoneConf();
    }
    void TearDown() override {
        // A variable that was absent is removed again rather than set to an empty text, since the
        // C library may read the two as different zones. tzset then makes it take up the restored
        // value.
        if (tinhaTz_)
            ::setenv("TZ", tzOriginal_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        ConfiguracaoFusoHorario() = TTimeZoneConf();
    }
    static void UsarTZ(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }

private:
    std::string tzOriginal_;
    bool tinhaTz_ = false;
};

// Noon by default keeps a case clear of the changes at midnight; cases on a boundary give their
// own time.
TDateTime Em(int ano, int mes, int dia, int hora = 12, int minuto = 0, int segundo = 0) {
    return EncodeDateTime(ano, mes, dia, hora, minuto, segundo);
}

TEST(Pascoa, DomingoDePascoaETercaDeCarnaval) {
    struct Caso {
        int ano, mesPascoa, diaPascoa, mesCarnaval, diaCarnaval;
    };
    // Carnival Tuesday falls 47 days before Easter: from 17 February 2015, 11 days to the month's
    // end, 31 of March and 5 of April. In 2008, 2012 and 2016 the span also crosses 29 February.
    const Caso casos[] = {{2008, 3, 23, 2, 5}, {2011, 4, 24, 3, 8}, {2012, 4, 8, 2, 21}, {2015, 4, 5, 2, 17},
                          {2016, 3, 27, 2, 9}, {2018, 4, 1, 2, 13}, {2019, 4, 21, 3, 5}};
    for (const auto& c : casos) {
        EXPECT_EQ(DomingoDePascoa(c.ano), EncodeDate(c.ano, c.mesPascoa, c.diaPascoa)) << c.ano;
        EXPECT_EQ(TercaDeCarnaval(c.ano), EncodeDate(c.ano, c.mesCarnaval, c.diaCarnaval)) << c.ano;
    }
}

TEST_F(FusoHorario, HorarioDeVerao) {
    struct Caso {
        const char* sigla;
        TDateTime quando;
        bool verao;
        const char* motivo;
    };
    // The season opens at 00:00 on the third Sunday of October and closes on the third Sunday of
    // February, or a week later if that is carnival Sunday. In 2015 the third Sunday is the 15th
    // and carnival Tuesday the 17th, so the end moves to the 22nd. Midnight of the closing day
    // still counts as summer time, as 26 February 2012 shows, but not on 17 February 2019, when
    // the abolition takes over.
    const Caso casos[] = {
        {"SP", Em(2015, 1, 15), true, "mid season"},
        {"SP", Em(2015, 3, 15), false, "after the season"},
        {"SP", Em(2014, 10, 18, 23, 59, 59), false, "day before the third Sunday of October"},
        {"SP", Em(2014, 10, 19, 0), true, "third Sunday of October 2014"},
        {"SP", Em(2014, 9, 30), false, "September belongs to the season that ended in February"},
        // 2014: carnival Sunday is 2 March, so the season ends on the third Sunday of February.
        {"SP", Em(2014, 2, 15, 23), true, "day before the third Sunday of February 2014"},
        {"SP", Em(2014, 2, 16, 12), false, "third Sunday of February 2014"},
        // 2012: carnival Sunday is the third Sunday of February, so the season runs a week longer.
        {"SP", Em(2012, 2, 19, 12), true, "carnival Sunday 2012"},
        {"SP", Em(2012, 2, 25, 23), true, "eve of the fourth Sunday of February 2012"},
        {"SP", Em(2012, 2, 26, 0), true, "end of the 2011-2012 season"},
        {"SP", Em(2012, 2, 26, 12), false, "fourth Sunday of February 2012, after the end"},
        {"RS", Em(2015, 2, 21), true, "2015 season also extended by carnival"},
        {"RS", Em(2015, 2, 22, 12), false, "fourth Sunday of February 2015"},
        {"DF", Em(2015, 1, 15), true, "DF observes it"},
        {"MT", Em(2015, 1, 15), true, "MT observes it"},
        {"BA", Em(2015, 1, 15), false, "BA does not observe it"},
        {"AM", Em(2015, 1, 15), false, "AM does not observe it"},
        {"", Em(2015, 1, 15), false, "no sigla"},
        {"sp", Em(2015, 1, 15), false, "siglas are upper case"},
        // Abolished: the 2018-2019 season was the last and ended on 17 February 2019.
        {"SP", Em(2018, 12, 15), true, "last season"},
        {"SP", Em(2019, 2, 16, 23, 59, 59), true, "last moment of the last season"},
        {"SP", Em(2019, 2, 17, 0), false, "abolished from 17 February 2019"},
        {"SP", Em(2019, 11, 15), false, "no 2019-2020 season"},
        {"RS", Em(2024, 1, 15), false, "no season after abolition"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(EmHorarioDeVerao(c.sigla, c.quando), c.verao) << c.sigla << ": " << c.motivo;
}

TEST_F(FusoHorario, DeslocamentoPorEstado) {
    ConfiguracaoFusoHorario().SetModoDeteccao(tzDCX);
    struct Caso {
        const char* sigla;
        TDateTime quando;
        const char* deslocamento;
    };
    // Summer time adds an hour to the state's base, so MT goes from -04:00 to -03:00 in January
    // 2015. An unknown sigla gets -03:00 all the same, but the empty one, 90 and 91 follow the
    // season as SP does, although EmHorarioDeVerao itself answers false for an empty sigla.
    const Caso casos[] = {
        {"SP", Em(2015, 1, 15), "-02:00"},    {"SP", Em(2015, 3, 15), "-03:00"},
        {"AM", Em(2015, 1, 15), "-04:00"},    {"AM", Em(2015, 3, 15), "-04:00"},
        {"MT", Em(2015, 1, 15), "-03:00"},    {"MS", Em(2015, 3, 15), "-04:00"},
        {"RR", Em(2015, 6, 1), "-04:00"},     {"RO", Em(2015, 6, 1), "-04:00"},
        {"AC", Em(2015, 1, 15), "-05:00"},    {"BA", Em(2015, 1, 15), "-03:00"},
        {"PE", Em(2015, 1, 15), "-03:00"},    {"XX", Em(2015, 1, 15), "-03:00"},
        {"", Em(2015, 1, 15), "-02:00"},      {"90", Em(2015, 1, 15), "-02:00"},
        {"91", Em(2015, 1, 15), "-02:00"},    {"91", Em(2015, 6, 15), "-03:00"},
        {"SP", Em(2020, 1, 15), "-03:00"},    {"MT", Em(2020, 1, 15), "-04:00"},
        {"DF", Em(2019, 2, 17, 0), "-03:00"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(DeslocamentoFusoHorario(c.sigla, c.quando), c.deslocamento) << "'" << c.sigla << "'";
}

TEST_F(FusoHorario, DeslocamentoDoSistema) {
    // POSIX counts the TZ offset westward, opposite to the sign written in documents: 3 gives
    // -03:00 and -5:30 gives +05:30. None of these zones has a summer rule, so the results do not
    // depend on the day of the run.
    const struct {
        const char* tz;
        const char* deslocamento;
    } casos[] = {
        {"<-03>3", "-03:00"}, {"<-0230>2:30", "-02:30"}, {"<+0530>-5:30", "+05:30"}, {"UTC0", "+00:00"}};
    for (const auto& c : casos) {
        UsarTZ(c.tz);
        EXPECT_EQ(DeslocamentoDoSistema(), c.deslocamento) << c.tz;
        // The system mode ignores state and date.
        EXPECT_EQ(DeslocamentoFusoHorario("AC", Em(2015, 1, 15)), c.deslocamento) << c.tz;
    }
}

TEST_F(FusoHorario, DeslocamentoManual) {
    UsarTZ("<-03>3");
    TTimeZoneConf& conf = ConfiguracaoFusoHorario();
    conf.SetModoDeteccao(tzManual);
    EXPECT_EQ(conf.TimeZoneStr(), "-03:00");  // filled from the system when switching to manual
    conf.SetTimeZoneStr("+05:30");
    EXPECT_EQ(DeslocamentoFusoHorario("SP", Em(2015, 1, 15)), "+05:30");
    conf.SetTimeZoneStr("  ");
    EXPECT_EQ(conf.TimeZoneStr(), "-03:00");  // blank means the system's offset

    conf.SetModoDeteccao(tzDCX);
    EXPECT_EQ(conf.TimeZoneStr(), "");
    conf.SetTimeZoneStr("-04:00");  // only the manual mode keeps a value
    EXPECT_EQ(conf.TimeZoneStr(), "");
    conf.SetTimeZoneStr("garbage");  // and nothing is checked outside it
    EXPECT_EQ(conf.TimeZoneStr(), "");
}

TEST_F(FusoHorario, ValidacaoDoDeslocamentoManual) {
    TTimeZoneConf conf;
    conf.SetModoDeteccao(tzManual);
    // The extremes of the accepted range, and -00:30, whose sign must survive although its hour is
    // zero.
    for (const char* aceito : {"-03:00", "+14:00", "-11:59", "+00:00", "-00:30"}) {
        EXPECT_NO_THROW(conf.SetTimeZoneStr(aceito)) << aceito;
        EXPECT_EQ(conf.TimeZoneStr(), aceito);
    }

    const AnsiString tamanho = A("Tamanho de TimeZone deve ser 6. Ex: -03:00");
    const AnsiString sinal = A("Primeiro caractere deve ser \"+,-\". Ex: -03:00");
    const AnsiString separador = A("Quarto caractere deve ser \":\". Ex: -03:00");
    const AnsiString hora = A("Hora deve estar entre -11 a +14. Ex: -03:00");
    const AnsiString minuto = A("Minuto deve estar entre 0 a 59. Ex: -03:00");
    // Grouped in the order length, sign, separator, hour, minute. Blanks are not trimmed: " 03:00"
    // has six characters and fails on its sign, not its length. The messages are held by
    // reference, so the named texts above must outlive this table.
    const struct {
        const char* valor;
        const AnsiString& mensagem;
    } recusados[] = {
        {"-03:0", tamanho},    {"-03:000", tamanho},  {"003:00", sinal},  {" 03:00", sinal},
        {"-03-00", separador}, {"-0300 ", separador}, {"-12:00", hora},   {"+15:00", hora},
        {"-0a:00", hora},      {"+ 3:00", hora},      {"-03:60", minuto}, {"-03:5x", minuto},
        {"-03:-1", minuto},
    };
    for (const auto& r : recusados) {
        // Starts each case from a known good value, so that the check after the catch can tell
        // that the refused one left it alone.
        conf.SetTimeZoneStr("-03:00");
        try {
            conf.SetTimeZoneStr(r.valor);
            ADD_FAILURE() << "accepted " << r.valor;
        } catch (const EVornDFeException& e) {
            EXPECT_EQ(AnsiString(e.what()), r.mensagem) << r.valor;
        }
        EXPECT_EQ(conf.TimeZoneStr(), "-03:00") << "a refused value must not be stored: " << r.valor;
    }
}

TEST_F(FusoHorario, CopiaEInstanciaUnica) {
    TTimeZoneConf origem;
    origem.SetModoDeteccao(tzManual);
    origem.SetTimeZoneStr("-05:00");
    TTimeZoneConf& compartilhada = ConfiguracaoFusoHorario();
    compartilhada.Assign(origem);
    EXPECT_EQ(&ConfiguracaoFusoHorario(), &compartilhada);
    EXPECT_EQ(ConfiguracaoFusoHorario().ModoDeteccao(), tzManual);
    EXPECT_EQ(ConfiguracaoFusoHorario().TimeZoneStr(), "-05:00");
    EXPECT_EQ(DeslocamentoFusoHorario("SP", Em(2015, 1, 15)), "-05:00");
}

}  // namespace
