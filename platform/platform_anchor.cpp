// Keeps the platform library non-empty while its parts are added folder by folder.
namespace vellumine::platform { int anchor = 0; }
