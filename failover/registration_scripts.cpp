/*
 * Two registrar scripts, one per class. Each writes the class's versioned and version-independent
 * ProgIDs, its class key with the in-process server, apartment threading and the shared type
 * library, and a value under a configuration-list key that both scripts name by the configuration
 * manager's class id.
 */
#include "failover/registration_scripts.h"

// ForceRemove clears the class key with its subkeys before it is written again, while NoRemove
// keeps the shared parent keys when the script is unregistered. Here the manager's own entry gets
// its SyncApp value.
const char kConfigMgrRegistrationScript[] = R"(HKCR
{
	NORVVexaDirectory.CNORVVexaConfigMgr.1 = s 'CNORVVexaConfigMgr Class'
	{
		CLSID = s '{2091E9C6-FB00-48e1-9607-236E9F997370}'
	}
	NORVVexaDirectory.CNORVVexaConfigMgr = s 'CNORVVexaConfigMgr Class'
	{
		CLSID = s '{2091E9C6-FB00-48e1-9607-236E9F997370}'
		CurVer = s 'NORVVexaDirectory.CNORVVexaConfigMgr.1'
	}
	NoRemove CLSID
	{
		ForceRemove {2091E9C6-FB00-48e1-9607-236E9F997370} = s 'CNORVVexaConfigMgr Class'
		{
			ProgID = s 'NORVVexaDirectory.CNORVVexaConfigMgr.1'
			VersionIndependentProgID = s 'NORVVexaDirectory.CNORVVexaConfigMgr'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
			'TypeLib' = s '{8DD598B5-94BF-4e70-B762-7744C050DFD1}'
		}
	}
}
HKLM
{
	NoRemove Software
	{
		NoRemove Norvane
		{
			NoRemove VexarionORV
			{
				NoRemove ConfigList
				{
					NoRemove {2091E9C6-FB00-48e1-9607-236E9F997370}
					{
						val SyncApp = s 'VexarionIVS|1|VexarionDirectory|1'
					}
				}
			}
		}
	}
}
)";

// Writes into the manager's configuration-list key, not one of its own, and records the
// replicator's class id there as ReplicatorGuid.
const char kReplicatorRegistrationScript[] = R"(HKCR
{
	NORVVexaDirectory.NORVVexaReplicator.1 = s 'NORVVexaReplicator Class'
	{
		CLSID = s '{7CBC3165-9A87-4781-B795-63D5FD37E7D0}'
	}
	NORVVexaDirectory.NORVVexaReplicator = s 'NORVVexaReplicator Class'
	{
		CLSID = s '{7CBC3165-9A87-4781-B795-63D5FD37E7D0}'
		CurVer = s 'NORVVexaDirectory.NORVVexaReplicator.1'
	}
	NoRemove CLSID
	{
		ForceRemove {7CBC3165-9A87-4781-B795-63D5FD37E7D0} = s 'NORVVexaReplicator Class'
		{
			ProgID = s 'NORVVexaDirectory.NORVVexaReplicator.1'
			VersionIndependentProgID = s 'NORVVexaDirectory.NORVVexaReplicator'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
			'TypeLib' = s '{8DD598B5-94BF-4e70-B762-7744C050DFD1}'
		}
	}
}
HKLM
{
	NoRemove Software
	{
		NoRemove Norvane
		{
			NoRemove VexarionORV
			{
				NoRemove ConfigList
				{
					NoRemove {2091E9C6-FB00-48e1-9607-236E9F997370}
					{
						val ReplicatorGuid = s '{7CBC3165-9A87-4781-B795-63D5FD37E7D0}'
					}
				}
			}
		}
	}
}
)";
