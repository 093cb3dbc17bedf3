/* Prints the size and field offsets of the C interface's records, as this C compiler lays
 * them out, one "record.field offset" line each, and the constants that size the binding's
 * buffers; the C# layout test compares them with the binding's StructLayout and constants. */
#include <fpdscan/fpdscan_c.h>
#include <stdio.h>

#define FIELD(type, field) printf(#type "." #field " %u\n", (unsigned)offsetof(type, field))
#define SIZE(type) printf(#type " %u\n", (unsigned)sizeof(type))

int main(void) {
    SIZE(fpdscan_net_device);
    FIELD(fpdscan_net_device, product_code);
    FIELD(fpdscan_net_device, config_byte);
    FIELD(fpdscan_net_device, serial_number);
    FIELD(fpdscan_net_device, ip_address);
    FIELD(fpdscan_net_device, config_block);
    FIELD(fpdscan_net_device, generation);
    FIELD(fpdscan_net_device, reserved);
    FIELD(fpdscan_net_device, received_us);
    FIELD(fpdscan_net_device, arrival_address);
    FIELD(fpdscan_net_device, arrival_netmask);
    FIELD(fpdscan_net_device, arrival_destination);
    FIELD(fpdscan_net_device, arrival_interface_index);
    FIELD(fpdscan_net_device, arrival_reserved);
    FIELD(fpdscan_net_device, arrival_interface);
    FIELD(fpdscan_net_device, arrival_friendly_name);
    SIZE(fpdscan_usb_device);
    FIELD(fpdscan_usb_device, product_code);
    FIELD(fpdscan_usb_device, name);
    FIELD(fpdscan_usb_device, known_model);
    FIELD(fpdscan_usb_device, reserved);
    SIZE(fpdscan_adapter);
    FIELD(fpdscan_adapter, name);
    FIELD(fpdscan_adapter, address);
    FIELD(fpdscan_adapter, netmask);
    SIZE(fpdscan_send_failure);
    FIELD(fpdscan_send_failure, address);
    FIELD(fpdscan_send_failure, system_error);
    FIELD(fpdscan_send_failure, reason);
    printf("FPDSCAN_SEND_FAILURES_KEPT %d\n", FPDSCAN_SEND_FAILURES_KEPT);
    return 0;
}
