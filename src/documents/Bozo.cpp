/*
 * Compiles the line document once for each of its two record types.
 */
#include "documents/Bozo.h"

template class CBozo<SInfoLine>;
template class CBozo<SAnnotationLine>;
