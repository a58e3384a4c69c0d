/*
 * Reads the window's settings from a QSettings file and writes them back. LoadSettings checks the
 * values key by key and collects a text for each unusable one instead of stopping; ReadSettings
 * shows those texts and returns the settings all the same. The save functions each set their own
 * keys and finish with Written, which turns a failed write into an exception. The manifest travels
 * separately, through LoadManifest and SaveManifest.
 */
#include "app/WindowSettings.h"

#include <stdexcept>

#include "documents/VornUtil.h"
#include "documents/dcxAuxiliar.h"
#include "nfe/RecipientManifest.h"

namespace {

// Loading and saving share these names, so renaming one makes values already stored in users'
// files go unread.
const QString kEnvironment = QStringLiteral("environment");
const QString kState = QStringLiteral("state");
const QString kCABundle = QStringLiteral("ca_bundle");
const QString kAddressBook = QStringLiteral("address_book");
const QString kCertificate = QStringLiteral("certificate");
const QString kPkcs12File = QStringLiteral("pkcs12_file");
const QString kCurrentServices = QStringLiteral("current_services");
const QString kSerialNumber = QStringLiteral("serial_number");
const QString kManifest = QStringLiteral("manifest");

// Gives a text such as "Configuração inválida em /path/tarvix.conf: state=XX".
AnsiString Invalid(const QSettings& File, const QString& Key, const QString& Value) {
    return A("Configuração inválida em ") + UTF8ParaAnsi(File.fileName().toStdString()) + ": " +
           Key.toStdString() + "=" + UTF8ParaAnsi(Value.toStdString());
}

// A missing key converts to an empty string, so callers that must tell missing from empty ask
// contains() first.
QString Read(const QSettings& File, const QString& Key) {
    return File.value(Key).toString().trimmed();
}

// Words as the command line takes them: case does not matter.
QString Word(const QSettings& File, const QString& Key) {
    return Read(File, Key).toLower();
}

std::filesystem::path ReadPath(const QSettings& File, const QString& Key) {
    return std::filesystem::path(Read(File, Key).toStdString());
}

QString PathText(const std::filesystem::path& Path) {
    return QString::fromStdString(Path.string());
}

void Written(QSettings& File) {
    // setValue only changes the settings in memory; sync writes them out, and only after it does
    // status() tell whether that worked.
    File.sync();
    if (File.status() != QSettings::NoError)
        throw std::runtime_error(A("Não foi possível gravar as configurações em ") +
                                 UTF8ParaAnsi(File.fileName().toStdString()));
}

}  // namespace

// The temporary QSettings serves only to learn the path; no value is set through it.
QString SettingsFileName() {
    // The native format's file on Linux: tarvix/tarvix.conf in the user's configuration folder.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("tarvix"),
                     QStringLiteral("tarvix"))
        .fileName();
}

LoadedSettings LoadSettings(const QSettings& File) {
    LoadedSettings Loaded;
    frontend::Settings& Chosen = Loaded.Settings;
    // Reads the value again rather than taking the lower-cased word, so the message shows it with
    // the user's own capitals.
    auto Problem = [&](const QString& Key) {
        Loaded.Problems.push_back(Invalid(File, Key, Read(File, Key)));
    };

    if (File.contains(kEnvironment)) {
        const QString Value = Word(File, kEnvironment);
        if (Value == QLatin1String("production") || Value == QLatin1String("1"))
            Chosen.Environment = taProducao;
        else if (Value == QLatin1String("homologation") || Value == QLatin1String("2"))
            Chosen.Environment = taHomologacao;
        else
            Problem(kEnvironment);
    }
    if (File.contains(kState)) {
        // Upper case comes before the check, so "rs" is accepted and kept as "RS".
        const std::string Value = Read(File, kState).toUpper().toStdString();
        if (SiglaUFValida(Value))
            Chosen.State = Value;
        else
            Problem(kState);
    }
    // The paths are taken without a contains() check, so a missing key gives an empty path. The
    // PKCS#12 path has to be read before the certificate block below, which tests whether it is
    // empty.
    Chosen.CABundleFile = ReadPath(File, kCABundle);
    Chosen.AddressBookFile = ReadPath(File, kAddressBook);
    Chosen.Pkcs12File = ReadPath(File, kPkcs12File);
    if (File.contains(kCertificate)) {
        const QString Value = Word(File, kCertificate);
        if (Value == QLatin1String("pkcs12")) {
            // Without its file the road cannot be taken: the store stays.
            if (Chosen.Pkcs12File.empty())
                Loaded.Problems.push_back(Invalid(File, kPkcs12File, QString()));
            else
                Chosen.Road = frontend::CertificateRoad::Pkcs12File;
        } else if (Value != QLatin1String("store")) {
            Problem(kCertificate);
        }
    }
    if (File.contains(kCurrentServices)) {
        const QString Value = Word(File, kCurrentServices);
        if (Value == QLatin1String("true"))
            Chosen.UseCurrentServices = true;
        else if (Value != QLatin1String("false"))
            Problem(kCurrentServices);
    }
    Chosen.SerialNumber = Read(File, kSerialNumber).toStdString();
    // The manifest has no field in the settings. It is looked up here only so that an unknown word
    // is reported at the start.
    if (File.contains(kManifest) && !RecipientManifestFromWord(Word(File, kManifest).toStdString()))
        Problem(kManifest);
    return Loaded;
}

frontend::Settings ReadSettings(const QString& FileName, UserDialogs& Dialogs) {
    const LoadedSettings Loaded = LoadSettings(QSettings(FileName, QSettings::IniFormat));
    // Each problem gets its own box, one after the other, before the settings are returned.
    for (const AnsiString& Problem : Loaded.Problems)
        Dialogs.ShowError(Problem);
    return Loaded.Settings;
}

void SaveSettings(QSettings& File, const frontend::Settings& Chosen) {
    File.setValue(kEnvironment, Chosen.Environment == taHomologacao ? QStringLiteral("homologation")
                                                                    : QStringLiteral("production"));
    File.setValue(kState, QString::fromStdString(Chosen.State));
    File.setValue(kCertificate, Chosen.Road == frontend::CertificateRoad::Pkcs12File
                                    ? QStringLiteral("pkcs12")
                                    : QStringLiteral("store"));
    // Written whichever certificate source is chosen, so the path survives a change to the store.
    File.setValue(kPkcs12File, PathText(Chosen.Pkcs12File));
    File.setValue(kCurrentServices,
                  Chosen.UseCurrentServices ? QStringLiteral("true") : QStringLiteral("false"));
    File.setValue(kCABundle, PathText(Chosen.CABundleFile));
    Written(File);
}

// Touches this one key, so a newly chosen certificate can be remembered without saving the rest of
// the settings.
void SaveSerialNumber(QSettings& File, const AnsiString& Serial) {
    File.setValue(kSerialNumber, QString::fromStdString(Serial));
    Written(File);
}

TdcxTpEvento LoadManifest(const QSettings& File) {
    // A word that yields no manifest falls back to the confirmation silently; telling the user
    // about it is left to LoadSettings.
    return RecipientManifestFromWord(Word(File, kManifest).toStdString()).value_or(teManifDestConfirmacao);
}

void SaveManifest(QSettings& File, TdcxTpEvento Type) {
    // Stores the manifest's word rather than the enum's number, the form that LoadManifest looks
    // up.
    File.setValue(kManifest, QString::fromLatin1(RecipientManifestOf(Type).Word));
    Written(File);
}
