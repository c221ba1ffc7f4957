#pragma once
// The recent project list, kept in the user settings: full paths of project
// files as they were opened, the most recent first.

#include <QStringList>

enum { MaxRecentProjects = 8 };

QStringList readRecentProjects();

// Stores files, cut to MaxRecentProjects entries.
void writeRecentProjects(QStringList files);
