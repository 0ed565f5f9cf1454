// Storage of the ModuleLinkTable.
#include "core/link_table.h"

namespace korvo {

ModuleLinkTable& Links() {
    static ModuleLinkTable table;
    return table;
}

}  // namespace korvo
