/*
 * Serves the string table and the one icon from compiled-in data, returning an empty string or
 * null icon for unknown ids.
 */
#include "resources/resource_loader.h"

#include "resources/resource.h"

namespace orvane::res {

namespace {

struct StringEntry {
    int id;
    const char* text;  // UTF-8
};

constexpr StringEntry kStrings[] = {
    {IDS_ABOUTBOX, "关于 Orvane(&A)..."},
};

}  // namespace

QString LoadResourceString(int id) {
    // Linear search over the string table. The first entry with the id wins.
    for (const auto& entry : kStrings) {
        if (entry.id == id) return QString::fromUtf8(entry.text);
    }
    return {};
}

QIcon LoadResourceIcon(int id) {
    if (id == IDR_MAINFRAME) return QIcon(QStringLiteral(":/orvane/orvane-129.png"));
    return {};
}

}  // namespace orvane::res
