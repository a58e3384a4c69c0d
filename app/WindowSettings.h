#pragma once

#include <QSettings>

#include "frontend/Settings.h"

// The window's settings file: $XDG_CONFIG_HOME/tarvix/tarvix.conf (~/.config when unset), INI text:
//
//   environment  = production | homologation
//   state        = RS
//   ca_bundle    = /path/to/authorities.pem
//   address_book = /path/to/VornNFeServicos.ini
//   certificate  = store | pkcs12
//   pkcs12_file  = /path/to/company.p12     (its password is asked, never stored)
//   current_services = false | true         (today's national services in place of the window's)
//
// A missing file or key keeps the window's own value.
QString SettingsFileName();

// Raises std::runtime_error (component text) naming the first key whose value cannot be used.
frontend::Settings LoadSettings(const QSettings& File);
