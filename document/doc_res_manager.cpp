#include "document/doc_res_manager.h"

#include "document/layout_json.h"

DS_DocResManager* CurrentDocResManager = nullptr;

DS_DEFINE_STORED_CLASS(DS_DocResManager)
