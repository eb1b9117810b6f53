/*
 * Errors travel as pointers to heap objects, so whoever catches one and ends its journey must call
 * Release.
 */
#include "dadorer/ScmException.h"

ScmException::ScmException(int code, const std::string& text, long detail, int reported)
    : m_nCode(code), m_strError(text), m_nDetail(detail), m_bReported(reported != 0) {}

void ScmException::Release() {
  delete this;
}

void ThrowScmException(int code, const std::string& text, long detail, int reported) {
  throw new ScmException(code, text, detail, reported);
}
