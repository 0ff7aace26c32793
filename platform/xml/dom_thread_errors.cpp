#include "platform/xml/dom_thread_errors.h"

#include <libxml/globals.h>

namespace xml::dom {

namespace {

// The handler of libxml2's unstructured reports, which no longer go anywhere.
void Unprinted(void*, const char*, ...) {}

}  // namespace

ThreadErrors::ThreadErrors(xmlStructuredErrorFunc receive, void* context)
    : formerReceive(xmlStructuredError),
      formerReceiveContext(xmlStructuredErrorContext),
      formerPrint(xmlGenericError),
      formerPrintContext(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(nullptr, &Unprinted);
    xmlSetStructuredErrorFunc(context, receive);
}

ThreadErrors::~ThreadErrors() {
    xmlSetStructuredErrorFunc(formerReceiveContext, formerReceive);
    xmlSetGenericErrorFunc(formerPrintContext, formerPrint);
}

}  // namespace xml::dom
