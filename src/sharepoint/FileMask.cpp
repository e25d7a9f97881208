#include "sharepoint/FileMask.h"

namespace sharepoint {

bool matchesFileMask(const QString &name, const QString &mask)
{
    if (mask.endsWith(QLatin1String(".*")) && !name.contains(u'.') && matchesFileMask(name, mask.chopped(2)))
        return true;
    // Greedy match that backtracks only to the last "*": linear for the masks people type.
    qsizetype n = 0, m = 0, star = -1, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask.at(m) == u'?' || mask.at(m).toCaseFolded() == name.at(n).toCaseFolded())) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask.at(m) == u'*') {
            star = m++;
            starName = n;
        } else if (star >= 0) {
            m = star + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask.at(m) == u'*')
        ++m;
    return m == mask.size();
}

} // namespace sharepoint
