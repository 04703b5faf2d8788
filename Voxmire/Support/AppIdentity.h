#pragma once

#include <QString>

// The application id of this build ("com.voxmire.Voxmire", or one ending in ".dev").
QString appId();

// The per-user folder name of an application id: "Voxmire Dev" for an id that ends in
// ".dev" (case-sensitive), "Voxmire" otherwise.
QString appFolderName(const QString& id = appId());
