/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Service capability documents, as a service module serialises them for its
// capability function: the device service's tds:Capabilities and the media
// service's trt:Capabilities. Elements and attributes follow the order of
// the ONVIF schemas; every attribute is optional (NULL leaves it out).
// List-valued attributes (tt:IntList, tt:StringAttrList) are carried as
// their space-separated text.

struct tds__NetworkCapabilities
{
    @bool *IPFilter 0;
    @bool *ZeroConfiguration 0;
    @bool *IPVersion6 0;
    @bool *DynDNS 0;
    @bool *Dot11Configuration 0;
    @int *Dot1XConfigurations 0;
    @bool *HostnameFromDHCP 0;
    @int *NTP 0;
    @bool *DHCPv6 0;
};

struct tds__SecurityCapabilities
{
    @bool *TLS1_x002e0 0;
    @bool *TLS1_x002e1 0;
    @bool *TLS1_x002e2 0;
    @bool *OnboardKeyGeneration 0;
    @bool *AccessPolicyConfig 0;
    @bool *DefaultAccessPolicy 0;
    @bool *Dot1X 0;
    @bool *RemoteUserHandling 0;
    @bool *X_x002e509Token 0;
    @bool *SAMLToken 0;
    @bool *KerberosToken 0;
    @bool *UsernameToken 0;
    @bool *HttpDigest 0;
    @bool *RELToken 0;
    @char *SupportedEAPMethods 0;
    @int *MaxUsers 0;
    @int *MaxUserNameLength 0;
    @int *MaxPasswordLength 0;
    @char *HashingAlgorithms 0;
};

struct tds__SystemCapabilities
{
    @bool *DiscoveryResolve 0;
    @bool *DiscoveryBye 0;
    @bool *RemoteDiscovery 0;
    @bool *SystemBackup 0;
    @bool *SystemLogging 0;
    @bool *FirmwareUpgrade 0;
    @bool *HttpFirmwareUpgrade 0;
    @bool *HttpSystemBackup 0;
    @bool *HttpSystemLogging 0;
    @bool *HttpSupportInformation 0;
    @bool *StorageConfiguration 0;
    @int *MaxStorageConfigurations 0;
    @int *GeoLocationEntries 0;
    @char *AutoGeo 0;
    @char *StorageTypesSupported 0;
};

struct tds__MiscCapabilities
{
    @char *AuxiliaryCommands 0;
};

// tds:Capabilities
struct tds__DeviceServiceCapabilities
{
    struct tds__NetworkCapabilities *tds__Network 1;
    struct tds__SecurityCapabilities *tds__Security 1;
    struct tds__SystemCapabilities *tds__System 1;
    struct tds__MiscCapabilities *tds__Misc 0;
};

struct trt__ProfileCapabilities
{
    @int *MaximumNumberOfProfiles 0;
};

struct trt__StreamingCapabilities
{
    @bool *RTPMulticast 0;
    @bool *RTP_USCORETCP 0;
    @bool *RTP_USCORERTSP_USCORETCP 0;
    @bool *NonAggregateControl 0;
    @bool *NoRTSPStreaming 0;
};

// trt:Capabilities
struct trt__Capabilities
{
    struct trt__ProfileCapabilities *trt__ProfileCapabilities 1;
    struct trt__StreamingCapabilities *trt__StreamingCapabilities 1;
    @bool *SnapshotUri 0;
    @bool *Rotation 0;
    @bool *VideoSourceMode 0;
    @bool *OSD 0;
    @bool *TemporaryOSDText 0;
    @bool *EXICompression 0;
};
