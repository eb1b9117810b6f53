#include "properties/ScmPrjSubprjPS.h"

// The concrete sheet adds the pages, in its own order.
ScmPrjSubprjPS::ScmPrjSubprjPS(UINT captionId, HWND parent, UINT selectPage)
    : ScmPropertySheet(captionId, parent, selectPage) {}
