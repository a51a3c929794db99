// Contract of the subscription-management service, input of soapcpp2.
// Generated sources go to the build tree; see CMakeLists.txt.

//gsoap ns2 schema namespace: urn:SubMngt
//gsoap ns3 schema namespace: urn:AutoUpdate
//gsoap ns4 schema namespace: urn:Status
//gsoap ns1 schema namespace: urn:SubscriptionMngt

//gsoap ns1 service name: SubscriptionMngt
//gsoap ns1 service style: rpc
//gsoap ns1 service encoding: encoded
//gsoap ns1 service location: http://subscriptions.invalid:80/KelmUserServices/SubscriptionMngt
//gsoap ns1 service method-action: UpdateSubscriptionInfo "urn:SubscriptionMngtAction"
//gsoap ns1 service method-action: GetSubscriptionInfo "urn:SubscriptionMngtAction"
//gsoap ns1 service method-action: RemoveSubscriptionInfo "urn:SubscriptionMngtAction"

#import "stlvector.h"

// Dates (xsd:date) travel and are kept as plain text, never parsed, and
// byte for byte: the generator collapses white space in a type named
// xsd__date, so the members are declared under a name of their own. No
// member carries xsi:type, so the name never reaches the wire.
typedef char* DateText;

class ns4__Status {
 public:
  int value 1;
  std::string description 1;
  struct soap* soap;
};

class ns2__SubscriptionKey {
 public:
  DateText dateRegistered 0;
  int timePeriod 1;
  std::string sKey 1;
  struct soap* soap;
};

class ns3__SubscriptionInfo {
 public:
  int subscriptionID 1;
  int subscriptionType 1;
  std::string subscriptionDescription 1;
  int productID 1;
  bool auSubscription 1;
  std::string deviceUniqueIdentifier 1;
  std::string userPassword 1;
  std::string userEmail 1;
  std::string platformType 1;
  std::string processorType 1;
  int minorOSVer 1;
  int majorOSVer 1;
  DateText subscriptionExpiration 0;
  struct soap* soap;
};

class ns2__SubscriptionRegInfo : public ns3__SubscriptionInfo {
 public:
  ns2__SubscriptionKey* subscriptionKey 0;
};

class ns3__FileInfoType {
 public:
  std::string fileName 1;
  int fileSize 1;
  std::string fileTargetPath 1;
  int fileVersionNumber 1;
  struct soap* soap;
};

class ns3__DistributionInfo {
 public:
  std::string distroDescription 1;
  std::string distroVersion 1;
  DateText distroDate 0;
  std::vector<ns3__FileInfoType*>* fileInfo 0;
  struct soap* soap;
};

class ns3__DownloadUrls {
 public:
  std::vector<std::string>* downloadUrl 0;
  struct soap* soap;
};

class ns3__UserSession {
 public:
  int sessionID 1;
  std::string access_USCOREkey 1;
  struct soap* soap;
};

struct ns1__UpdateSubscriptionInfoResponse {
  ns2__SubscriptionRegInfo* subRegInfo;
  ns4__Status* status;
};

struct ns1__GetSubscriptionInfoResponse {
  ns2__SubscriptionRegInfo* subRegInfo;
  ns4__Status* status;
};

struct ns1__RemoveSubscriptionInfoResponse {
  ns2__SubscriptionRegInfo* subRegInfo;
  ns4__Status* status;
};

// The request's "subRegInfo" is always a ns2__SubscriptionRegInfo. It is
// declared through its base class so that the generated writer puts
// xsi:type="ns2:SubscriptionRegInfo" on it, as the service expects; its
// members carry no xsi:type.
int ns1__UpdateSubscriptionInfo(ns3__SubscriptionInfo* subRegInfo,
                                struct ns1__UpdateSubscriptionInfoResponse& response);
int ns1__GetSubscriptionInfo(ns3__SubscriptionInfo* subRegInfo,
                             struct ns1__GetSubscriptionInfoResponse& response);
int ns1__RemoveSubscriptionInfo(ns3__SubscriptionInfo* subRegInfo,
                                struct ns1__RemoveSubscriptionInfoResponse& response);
