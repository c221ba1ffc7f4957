/*
 * Shortens a project's name: "a.b.kpj" gives "a", while "study" stays whole.
 */
#include "frame/project.h"

QString Project::baseName() const
{
    return name.section(QLatin1Char('.'), 0, 0);
}
