// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/app/AppConfig.h"

#include "core/app/ProgramFolders.h"

#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {

// Serves settings from one JSON object in memory, which the first access fills from disk. The
// getters look a key up and check its JSON type before converting it, so a value of the wrong type
// counts as missing. The setters change the object and then write the whole of it out. Setters too
// must go through _ensureLoaded(): saving before loading would replace every stored key with the
// one just set.
struct State {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    bool loaded = false;
};

State& state() {
    static State s;
    return s;
}

QString configPath() {
    return programFolders().root + ".config.json";
}

std::string key8(const QString& key) {
    return key.toStdString();
}

nlohmann::ordered_json& _ensureLoaded() {
    State& s = state();
    if (s.loaded) return s.map;
    s.loaded = true; // a failed load is not retried
    // Without a root folder the settings live in memory only. The flag is already set by now, so a
    // root set later is read only after _forget().
    if (programFolders().root.isEmpty()) return s.map;
    QFile file(configPath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return s.map;
    const QByteArray text = file.readAll();
    // With exceptions turned off, damaged text yields a discarded value. That is not an object, so
    // the check below leaves the map empty.
    auto parsed = nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size(),
                                                nullptr, false);
    if (parsed.is_object()) s.map = std::move(parsed);
    return s.map;
}

void _save() {
    if (programFolders().root.isEmpty()) return;
    // By default dump() throws on a string that is not valid UTF-8; this handler writes a
    // replacement character instead.
    const std::string text =
        state().map.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Written beside and renamed over, so a crash cannot leave half a file.
    QSaveFile file(configPath());
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(text.data(), qint64(text.size()));
    // The settings file is untouched until here. After a failed write commit() drops the new text
    // and the old file stays.
    file.commit();
}

} // namespace

bool AppConfig::getBool(const QString& key, bool defaultValue) {
    const auto& map = _ensureLoaded();
    const auto it = map.find(key8(key));
    return it != map.end() && it->is_boolean() ? it->get<bool>() : defaultValue;
}

void AppConfig::setBool(const QString& key, bool value) {
    _ensureLoaded()[key8(key)] = value;
    _save();
}

std::optional<QString> AppConfig::getString(const QString& key) {
    const auto& map = _ensureLoaded();
    const auto it = map.find(key8(key));
    if (it == map.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

void AppConfig::setString(const QString& key, const std::optional<QString>& value) {
    auto& map = _ensureLoaded();
    if (value)
        map[key8(key)] = value->toStdString();
    else
        map.erase(key8(key));
    _save();
}

QStringList AppConfig::getStringList(const QString& key) {
    const auto& map = _ensureLoaded();
    QStringList list;
    const auto it = map.find(key8(key));
    if (it == map.end() || !it->is_array()) return list;
    for (const auto& element : *it)
        if (element.is_string()) list.append(QString::fromStdString(element.get<std::string>()));
    return list;
}

void AppConfig::setStringList(const QString& key, const QStringList& list) {
    auto array = nlohmann::ordered_json::array();
    for (const QString& text : list)
        array.push_back(text.toStdString());
    _ensureLoaded()[key8(key)] = std::move(array);
    _save();
}

void AppConfig::_forget() {
    // Clears the map along with the flag; otherwise the old keys would survive when the new root
    // has no file.
    state() = State();
}

} // namespace ombrel
