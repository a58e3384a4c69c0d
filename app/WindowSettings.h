#pragma once

#include <QSettings>
#include <QString>
#include <vector>

#include "app/UserDialogs.h"
#include "documents/dcxConversao.h"
#include "frontend/Settings.h"
#include "platform/Text.h"

// The window's settings file: $XDG_CONFIG_HOME/tarvix/tarvix.conf (~/.config when unset), INI text:
//
//   environment  = production | homologation      (or 1 | 2)
//   state        = RS
//   ca_bundle    = /path/to/authorities.pem
//   address_book = /path/to/VornNFeServicos.ini
//   certificate  = store | pkcs12
//   pkcs12_file  = /path/to/company.p12     (its password is asked, never stored)
//   current_services = false | true         (today's national services in place of the window's)
//   serial_number = ...                     (the store's certificate last chosen; the window writes it)
//   manifest     = confirmacao | ciencia | desconhecimento | nao-realizada
//                                           (the manifest last chosen; the window writes it)
//
// A missing file or key keeps the window's own value; words are read without regard to case.
QString SettingsFileName();

struct LoadedSettings {
    frontend::Settings Settings;
    // One component text per key whose value cannot be used, naming the key and the file; that key
    // keeps the window's own value, the others are read.
    std::vector<AnsiString> Problems;
};
LoadedSettings LoadSettings(const QSettings& File);

// The settings of the named file as the window starts with them; each unusable value is told as an error.
frontend::Settings ReadSettings(const QString& FileName, UserDialogs& Dialogs);

// Writes the keys the settings dialog offers; the other keys of the file stay. Both raise
// std::runtime_error (component text) when the file cannot be written.
void SaveSettings(QSettings& File, const frontend::Settings& Chosen);
// The store's certificate chosen, so that the next start needs no choice.
void SaveSerialNumber(QSettings& File, const AnsiString& Serial);
// The recipient's manifest last chosen; the confirmation when none is (an unknown word is one of
// LoadSettings' problems).
TdcxTpEvento LoadManifest(const QSettings& File);
void SaveManifest(QSettings& File, TdcxTpEvento Type);
