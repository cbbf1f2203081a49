// Writes every field of a block or record back through its own setter: the
// round-trip check of the tests and the fuzz targets. Bytes no accessor names
// (reserved bytes, the bytes after a text's NUL) must survive it unchanged.
#pragma once

#include "protocol/device_config.h"
#include "protocol/legacy_config.h"

namespace orb::test_support {

// Both overloads snapshot the object first, then feed values read from the snapshot to the setters
// of the original. Reading from the copy means that a setter which spills into a neighbouring
// field cannot change the input of a later call, so the damage stays visible instead of being
// written back as if it were correct. Nothing is compared or returned here: the caller keeps the
// earlier bytes and compares them with the object afterwards.
inline void ReencodeEveryField(proto::DeviceConfig& c) {
    const proto::DeviceConfig src = c;
    c.setDeviceType(src.deviceType());
    c.setDeviceSubType(src.deviceSubType());
    c.setSerialNumber(src.serialNumber());
    c.setHardwareVersion(src.hardwareVersion());
    c.setSoftwareVersion(src.softwareVersion());
    (void)c.setModuleName(src.moduleName());
    c.setModuleMac(src.moduleMac());
    c.setModuleIp(src.moduleIp());
    c.setGateway(src.gateway());
    c.setSubnetMask(src.subnetMask());
    c.setDhcpEnabled(src.dhcpEnabled());
    c.setLoginUserBytes(src.loginUserBytes());
    c.setLoginEnabled(src.loginEnabled());
    c.setLoginPasswordBytes(src.loginPasswordBytes());
    c.setSerialNegotiation(src.serialNegotiation());
    for (int i = 0; i < 2; ++i) {
        // s reads port i of the snapshot, while d refers to the same port inside c, so the setters
        // on d change c even though d itself is const.
        const proto::PortConfigView s = src.port(i);
        const proto::PortConfigRef d = c.port(i);
        d.setPortIndex(s.portIndex());
        d.setPortEnabled(s.portEnabled());
        d.setNetMode(s.netMode());
        d.setRandomLocalPort(s.randomLocalPort());
        d.setLocalPort(s.localPort());
        d.setDestIp(s.destIp());
        d.setDestPort(s.destPort());
        d.setBaudRate(s.baudRate());
        d.setDataBits(s.dataBits());
        d.setStopBits(s.stopBits());
        d.setParity(s.parity());
        d.setCloseOnLinkLoss(s.closeOnLinkLoss());
        d.setPackLength(s.packLength());
        d.setPackTimeout(s.packTimeout());
        d.setRetryCount(s.retryCount());
        d.setClearOnConnect(s.clearOnConnect());
        d.setUseDomain(s.useDomain());
        (void)d.setDomainName(s.domainName());
    }
}

// The legacy record has a single set of connection fields, so they are set on the record directly
// and no port loop is needed.
inline void ReencodeEveryField(proto::LegacyConfig& c) {
    const proto::LegacyConfig src = c;
    (void)c.setModuleName(src.moduleName());
    c.setNetMode(src.netMode());
    c.setModuleIp(src.moduleIp());
    c.setSubnetMask(src.subnetMask());
    c.setGateway(src.gateway());
    c.setBaudRate(src.baudRate());
    c.setParity(src.parity());
    c.setDataBits(src.dataBits());
    c.setStopBits(src.stopBits());
    c.setPackTimeout(src.packTimeout());
    c.setLocalPort(src.localPort());
    c.setDestIp(src.destIp());
    c.setDestPort(src.destPort());
    c.setRetryCount(src.retryCount());
    c.setClearOnConnect(src.clearOnConnect());
}

}  // namespace orb::test_support
