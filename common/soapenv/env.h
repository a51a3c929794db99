// The gSOAP environment shared by every service client in a process: the
// SOAP header and fault serializers that the runtime looks up by name.
// Nothing is declared here on purpose.
