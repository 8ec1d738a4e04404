// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// One JSON object written field by field, in the order the fields are added,
// on one line: the shape of every record in the tool's --json output.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>

#include "json_text.h"

class JsonObject {
public:
    JsonObject& add(const char* key, const std::string& text) { return raw(key, jsonString(text)); }
    JsonObject& add(const char* key, const char* text) { return raw(key, jsonString(text)); }
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    JsonObject& add(const char* key, T number) {
        return raw(key, std::to_string(number));
    }
    JsonObject& add(const char* key, bool value) { return raw(key, value ? "true" : "false"); }
    JsonObject& add(const char* key, const JsonObject& object) { return raw(key, object.text()); }
    // A value that is already JSON: an array, say.
    JsonObject& raw(const char* key, const std::string& json) {
        if (!body_.empty()) body_ += ", ";
        body_ += jsonString(key) + ": " + json;
        return *this;
    }
    std::string text() const { return "{" + body_ + "}"; }

private:
    std::string body_;
};
