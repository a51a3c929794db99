# cmake -DFILE=<generated C.cpp> -P SoapSkipUnknown.cmake
#
# One change to a contract's generated reader: soap_ignore_element refuses
# to skip an element of the envelope's namespace, but in the runtime's
# local-name mode (SOAP_XML_IGNORENS) its test matches every prefixed name,
# so an unknown prefixed element inside a response would end the reading
# instead of being skipped. The test is made by namespace in both modes.
file(READ ${FILE} source)
set(by_name "|| !soap_match_tag(soap, soap->tag, \"SOAP-ENV:\"))")
set(by_namespace
    "|| [](struct soap* s) { soap_mode mode = s->mode; s->mode &= ~SOAP_XML_IGNORENS; int r = soap_match_tag(s, s->tag, \"SOAP-ENV:\"); s->mode = mode; return r == SOAP_OK; }(soap))")
string(REPLACE "${by_name}" "${by_namespace}" patched "${source}")
if(patched STREQUAL source)
  message(FATAL_ERROR "The envelope test of soap_ignore_element was not found in ${FILE}")
endif()
file(WRITE ${FILE} "${patched}")
