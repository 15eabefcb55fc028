// Loading resources by id: the string table and the icons.
#pragma once

#include <QIcon>
#include <QString>

namespace orvane::res {

// Empty when the id has no string.
QString LoadResourceString(int id);

// A null icon when the id has none.
QIcon LoadResourceIcon(int id);

}  // namespace orvane::res
