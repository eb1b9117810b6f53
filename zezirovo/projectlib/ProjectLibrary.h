// The project library's classes as the integration uses them: the one place
// the library's code includes them from.
#pragma once

#include <dadorer/Dadorer.h>
