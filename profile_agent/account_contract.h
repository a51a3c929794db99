// Contract of the account-management service, input of soapcpp2.
// Generated sources go to the build tree; see CMakeLists.txt.

//gsoap ns2 schema namespace: urn:Status
//gsoap ns1 schema namespace: urn:AccountMngt

//gsoap ns1 service name: AccountMngt
//gsoap ns1 service style: rpc
//gsoap ns1 service encoding: encoded
//gsoap ns1 service location: http://accounts.invalid:80/KelmUserServices/AccountMngt
//gsoap ns1 service method-action: GetUserInfo "urn:AccountMngtAction"
//gsoap ns1 service method-action: RemoveUserInfo "urn:AccountMngtAction"
//gsoap ns1 service method-action: UpdateUserInfo "urn:AccountMngtAction"

#import "stlvector.h"

class ns2__Status {
 public:
  int value 1;
  std::string description 1;
  struct soap* soap;
};

class ns1__Location {
 public:
  std::string firstName 1;
  std::string lastName 1;
  std::string street 1;
  std::string city 1;
  std::string state 1;
  std::string zip 1;
  std::string country 1;
  std::string type 1;
  struct soap* soap;
};

class ns1__Phone {
 public:
  std::string number 1;
  std::string type 1;
  struct soap* soap;
};

class ns1__Email {
 public:
  std::string address 1;
  // Element "default": the trailing underscore only avoids the keyword.
  bool default_ 1;
  struct soap* soap;
};

// The lists write one element per item, with no array wrapper.
class ns1__UserInfo {
 public:
  std::string firstName 1;
  std::string lastName 1;
  std::string password 1;
  std::string newPassword 1;
  std::vector<ns1__Email*>* email 0;
  std::vector<ns1__Phone*>* phone 0;
  std::vector<ns1__Location*>* location 0;
  struct soap* soap;
};

struct ns1__GetUserInfoResponse {
  ns1__UserInfo* userInfo;
  ns2__Status* status;
};

struct ns1__RemoveUserInfoResponse {
  ns1__UserInfo* userInfo;
  ns2__Status* status;
};

struct ns1__UpdateUserInfoResponse {
  ns1__UserInfo* userInfo;
  ns2__Status* status;
};

int ns1__GetUserInfo(ns1__UserInfo* userInfo, struct ns1__GetUserInfoResponse& response);
int ns1__RemoveUserInfo(ns1__UserInfo* userInfo, struct ns1__RemoveUserInfoResponse& response);
int ns1__UpdateUserInfo(ns1__UserInfo* userInfo, struct ns1__UpdateUserInfoResponse& response);
