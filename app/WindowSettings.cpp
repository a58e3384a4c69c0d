#include "app/WindowSettings.h"

#include <stdexcept>

#include "documents/VornUtil.h"
#include "documents/dcxAuxiliar.h"

namespace {

const QString kEnvironment = QStringLiteral("environment");
const QString kState = QStringLiteral("state");
const QString kCABundle = QStringLiteral("ca_bundle");
const QString kAddressBook = QStringLiteral("address_book");
const QString kCertificate = QStringLiteral("certificate");
const QString kPkcs12File = QStringLiteral("pkcs12_file");
const QString kCurrentServices = QStringLiteral("current_services");

[[noreturn]] void Invalid(const QString& Key, const QString& Value) {
    throw std::runtime_error(A("Configuração inválida em ") + UTF8ParaAnsi(SettingsFileName().toStdString()) +
                             ": " + Key.toStdString() + "=" + UTF8ParaAnsi(Value.toStdString()));
}

QString Read(const QSettings& File, const QString& Key) {
    return File.value(Key).toString().trimmed();
}

std::filesystem::path ReadPath(const QSettings& File, const QString& Key) {
    return std::filesystem::path(Read(File, Key).toStdString());
}

}  // namespace

QString SettingsFileName() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tarvix"),
                     QStringLiteral("tarvix"))
        .fileName();
}

frontend::Settings LoadSettings(const QSettings& File) {
    frontend::Settings Chosen;
    if (File.contains(kEnvironment)) {
        const QString Value = Read(File, kEnvironment);
        if (Value == QLatin1String("production"))
            Chosen.Environment = taProducao;
        else if (Value == QLatin1String("homologation"))
            Chosen.Environment = taHomologacao;
        else
            Invalid(kEnvironment, Value);
    }
    if (File.contains(kState)) {
        const QString Value = Read(File, kState);
        if (!SiglaUFValida(Value.toStdString()))
            Invalid(kState, Value);
        Chosen.State = Value.toStdString();
    }
    Chosen.CABundleFile = ReadPath(File, kCABundle);
    Chosen.AddressBookFile = ReadPath(File, kAddressBook);
    if (File.contains(kCertificate)) {
        const QString Value = Read(File, kCertificate);
        if (Value == QLatin1String("pkcs12"))
            Chosen.Road = frontend::CertificateRoad::Pkcs12File;
        else if (Value != QLatin1String("store"))
            Invalid(kCertificate, Value);
    }
    Chosen.Pkcs12File = ReadPath(File, kPkcs12File);
    if (Chosen.Road == frontend::CertificateRoad::Pkcs12File && Chosen.Pkcs12File.empty())
        Invalid(kPkcs12File, QString());
    if (File.contains(kCurrentServices)) {
        const QString Value = Read(File, kCurrentServices);
        if (Value != QLatin1String("true") && Value != QLatin1String("false"))
            Invalid(kCurrentServices, Value);
        Chosen.UseCurrentServices = Value == QLatin1String("true");
    }
    return Chosen;
}
