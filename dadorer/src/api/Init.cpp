#include <sqlite3.h>

#include "dadorer/Dadorer.h"
#include "store/Password.h"

bool InitPapiFromDll() {
  dadorer::password::EnsureCrypto();
  return sqlite3_initialize() == SQLITE_OK;
}
